import { useCallback, useEffect, useRef, useState } from 'react';
import { apiClient } from '../../core/api/ApiClient';
import type { StorageUsage } from '../../core/api/records';

export const SILENT_RELOAD_MS = 30_000;

/**
 * The account page's storage figures: loaded on entry, then silently every
 * 30 s while a user is signed in. A load asked for while one runs is dropped.
 */
export function useStorageUsage(isSignedIn: boolean, authSettled: boolean) {
  const [usage, setUsage] = useState<StorageUsage | null>(null);
  const [isLoading, setIsLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const inFlight = useRef(false);

  const load = useCallback(async (silent: boolean) => {
    if (inFlight.current) return;
    inFlight.current = true;
    if (!silent) setIsLoading(true);
    setError(null);
    try {
      setUsage(await apiClient.getStorageUsage());
    } catch (failure) {
      console.error('Failed to fetch profile', failure);
      setError(failure instanceof Error && failure.message ? failure.message : 'Failed to connect to the profile service.');
    } finally {
      inFlight.current = false;
      if (!silent) setIsLoading(false);
    }
  }, []);

  useEffect(() => {
    if (!isSignedIn) {
      if (authSettled) {
        setUsage(null);
        setIsLoading(false);
      }
      return undefined;
    }
    void load(false);
    const timer = setInterval(() => void load(true), SILENT_RELOAD_MS);
    return () => clearInterval(timer);
  }, [isSignedIn, authSettled, load]);

  const refresh = useCallback(() => load(false), [load]);
  return { usage, isLoading, error, refresh };
}
