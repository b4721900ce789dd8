import { useCallback, useEffect, useRef, useState } from 'react';
import { apiClient } from '../../core/api/ApiClient';
import type { UserSettings } from '../../core/api/records';

/** How long "Saving Changes..." stays after the last request has ended. */
const SAVING_LINGER_MS = 500;

interface SaverOptions {
  onSettingsChange: (settings: UserSettings) => Promise<void>;
  /** A change is starting: the page clears its notice. */
  onChangeStarted: () => void;
  onSaveFailed: () => void;
}

/**
 * Holds the settings the page shows and saves every change whole.
 *
 * Saves go out one at a time and changes made meanwhile are folded into the
 * next request, so requests can never overtake each other: the service and
 * the frame always end with the user's last change. The frame's own save is
 * awaited before the next request for the same reason.
 */
export function useSettingsSaver({ onSettingsChange, onChangeStarted, onSaveFailed }: SaverOptions) {
  const [settings, setSettings] = useState<UserSettings | null>(null);
  const [isSaving, setIsSaving] = useState(false);
  const shownRef = useRef<UserSettings | null>(null);
  const queuedRef = useRef<UserSettings | null>(null);
  const runningRef = useRef(false);
  const lingerTimer = useRef<number | undefined>(undefined);
  const callbacks = useRef({ onSettingsChange, onChangeStarted, onSaveFailed });
  callbacks.current = { onSettingsChange, onChangeStarted, onSaveFailed };

  useEffect(() => () => window.clearTimeout(lingerTimer.current), []);

  const show = (next: UserSettings) => {
    shownRef.current = next;
    setSettings(next);
  };

  /** Settings read from the service; ignored while the user's own changes are still on their way. */
  const adoptLoaded = useCallback((loaded: UserSettings) => {
    if (runningRef.current || queuedRef.current) return;
    show(loaded);
  }, []);

  const drain = useCallback(async () => {
    runningRef.current = true;
    while (queuedRef.current) {
      const sending = queuedRef.current;
      queuedRef.current = null;
      try {
        const saved = await apiClient.updateUserSettings(sending);
        // A newer change goes out next and supersedes this answer.
        if (queuedRef.current) continue;
        await callbacks.current.onSettingsChange(saved);
      } catch (failure) {
        console.error('Failed to update settings:', failure);
        if (!queuedRef.current) callbacks.current.onSaveFailed();
      }
    }
    runningRef.current = false;
    window.clearTimeout(lingerTimer.current);
    lingerTimer.current = window.setTimeout(() => setIsSaving(false), SAVING_LINGER_MS);
  }, []);

  const change = useCallback(
    <K extends keyof UserSettings>(field: K, value: UserSettings[K]) => {
      const current = shownRef.current;
      if (!current) return;
      const next = { ...current, [field]: value };
      show(next);
      window.clearTimeout(lingerTimer.current);
      setIsSaving(true);
      callbacks.current.onChangeStarted();
      queuedRef.current = next;
      if (!runningRef.current) void drain();
    },
    [drain],
  );

  return { settings, isSaving, change, adoptLoaded };
}
