import { useCallback, useEffect, useRef, useState } from 'react';
import { apiClient } from '../../core/api/ApiClient';
import { describeFailure } from '../../core/api/failures';
import type { UserSettings } from '../../core/api/records';

/** How long "Saving Changes..." stays after the last request has ended. */
const SAVING_LINGER_MS = 500;

export type SettingsField = keyof UserSettings;

/** A change the service refused, and its reason (the service's own `detail`). */
export interface Refusal {
  fields: SettingsField[];
  reason: string;
}

interface SaverOptions {
  onSettingsChange: (settings: UserSettings) => Promise<void>;
  /** A change is starting: the page clears its notice. */
  onChangeStarted: () => void;
  onSaveFailed: (refusal: Refusal) => void;
}

/**
 * Holds the settings the page shows and saves every change whole.
 *
 * Each request is the settings the service last confirmed plus the user's
 * changes not yet confirmed. A refused change is dropped from that set and
 * its control shows the saved value again, so one bad value never rides
 * along with later changes (the service would refuse all of them).
 *
 * Saves go out one at a time and changes made meanwhile are folded into the
 * next request, so requests can never overtake each other: the service and
 * the frame always end with the user's last change.
 */
export function useSettingsSaver({ onSettingsChange, onChangeStarted, onSaveFailed }: SaverOptions) {
  const [settings, setSettings] = useState<UserSettings | null>(null);
  const [isSaving, setIsSaving] = useState(false);
  const [refusal, setRefusal] = useState<Refusal | null>(null);
  const savedRef = useRef<UserSettings | null>(null);
  const pendingRef = useRef<Partial<UserSettings>>({});
  const queuedRef = useRef(false);
  const runningRef = useRef(false);
  const lingerTimer = useRef<number | undefined>(undefined);
  const callbacks = useRef({ onSettingsChange, onChangeStarted, onSaveFailed });
  callbacks.current = { onSettingsChange, onChangeStarted, onSaveFailed };

  useEffect(() => () => window.clearTimeout(lingerTimer.current), []);

  const showSavedWithPending = () => {
    if (savedRef.current) setSettings({ ...savedRef.current, ...pendingRef.current });
  };

  /** Settings read from the service: they are what is saved; unconfirmed changes stay on top. */
  const adoptLoaded = useCallback((loaded: UserSettings) => {
    // A read that started before a running save may answer after it, with older values.
    if (runningRef.current) return;
    savedRef.current = loaded;
    showSavedWithPending();
  }, []);

  /** Takes the fields sent in a request out of the pending set, unless they changed again since. */
  const settle = (sent: Partial<UserSettings>): SettingsField[] => {
    const settled: SettingsField[] = [];
    for (const field of Object.keys(sent) as SettingsField[]) {
      if (Object.is(pendingRef.current[field], sent[field])) {
        delete pendingRef.current[field];
        settled.push(field);
      }
    }
    return settled;
  };

  const drain = useCallback(async () => {
    runningRef.current = true;
    while (queuedRef.current && savedRef.current) {
      queuedRef.current = false;
      const sentChanges = { ...pendingRef.current };
      try {
        const saved = await apiClient.updateUserSettings({ ...savedRef.current, ...sentChanges });
        savedRef.current = saved;
        settle(sentChanges);
        setRefusal(null);
        // A newer change goes out next and supersedes this answer.
        if (queuedRef.current) continue;
        showSavedWithPending();
        await callbacks.current.onSettingsChange(saved);
      } catch (failure) {
        console.error('Failed to update settings:', failure);
        const refused = { fields: settle(sentChanges), reason: describeFailure(failure) };
        showSavedWithPending();
        if (refused.fields.length > 0) {
          setRefusal(refused);
          callbacks.current.onSaveFailed(refused);
        }
      }
    }
    runningRef.current = false;
    window.clearTimeout(lingerTimer.current);
    lingerTimer.current = window.setTimeout(() => setIsSaving(false), SAVING_LINGER_MS);
  }, []);

  const change = useCallback(
    <K extends SettingsField>(field: K, value: UserSettings[K]) => {
      if (!savedRef.current) return;
      pendingRef.current = { ...pendingRef.current, [field]: value };
      setSettings((current) => (current ? { ...current, [field]: value } : current));
      setRefusal((current) => (current?.fields.includes(field) ? null : current));
      window.clearTimeout(lingerTimer.current);
      setIsSaving(true);
      callbacks.current.onChangeStarted();
      queuedRef.current = true;
      if (!runningRef.current) void drain();
    },
    [drain],
  );

  return { settings, isSaving, refusal, change, adoptLoaded };
}
