import { useCallback, useEffect, useRef, useState } from 'react';
import { apiClient } from '../../core/api/ApiClient';
import { connectivityGeneration } from '../../core/settings/connectivitySwitch';
import { useConnectivitySwitch } from '../../core/settings/useConnectivitySwitch';
import type { StorageUsage, SyncHealth, SyncRunStatus, SystemInfo, UserSettings } from '../../core/api/records';

export interface SettingsData {
  settings: UserSettings;
  storage: StorageUsage;
  syncHealth: SyncHealth | null;
  lastSync: SyncRunStatus | null;
  systemInfo: SystemInfo | null;
}

/** An optional read: its failure leaves the item empty instead of failing the page. */
const optional = <T,>(read: Promise<T>): Promise<T | null> => read.catch(() => null);

/** The page's five reads, started together; only settings and storage are required. */
export async function readSettingsData(): Promise<SettingsData> {
  const [settings, storage, syncHealth, lastSync, systemInfo] = await Promise.all([
    apiClient.getUserSettings(),
    apiClient.getStorageUsage(),
    optional(apiClient.getSyncHealth()),
    optional(apiClient.getLastSync()),
    optional(apiClient.getSystemInfo()),
  ]);
  return { settings, storage, syncHealth, lastSync, systemInfo };
}

export const LOAD_FAILED_MESSAGE = 'Failed to load settings data.';

/**
 * Loads on entry; `reload` reports a failure through `onLoadFailed` and keeps
 * what was shown. `data` is null until the first load succeeds.
 */
export function useSettingsData(onLoadFailed: () => void) {
  const [data, setData] = useState<SettingsData | null>(null);
  const failedRef = useRef(onLoadFailed);
  failedRef.current = onLoadFailed;
  const mounted = useRef(true);

  const reload = useCallback(async () => {
    const generation = connectivityGeneration();
    try {
      const next = await readSettingsData();
      if (mounted.current && generation === connectivityGeneration()) setData(next);
    } catch (failure) {
      console.error('Failed to fetch settings data:', failure);
      if (mounted.current && generation === connectivityGeneration()) failedRef.current();
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void reload();
    return () => {
      mounted.current = false;
    };
  }, [reload]);
  // The settings and storage shown are the other service's after a switch.
  useConnectivitySwitch(() => void reload());

  return { data, reload };
}
