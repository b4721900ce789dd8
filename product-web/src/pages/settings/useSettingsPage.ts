import { useCallback, useEffect, useRef, useState } from 'react';
import type { NoticeValue } from '../../components/Notice';
import { apiClient } from '../../core/api/ApiClient';
import type { UserSettings } from '../../core/api/records';
import { refusalNotice } from './settingsValues';
import { syncFailureNotice, syncRunNotice } from './syncTexts';
import { LOAD_FAILED_MESSAGE, useSettingsData } from './useSettingsData';
import { useSettingsSaver } from './useSettingsSaver';

/** The settings page's data, notice and actions. */
export function useSettingsPage(onSettingsChange: (settings: UserSettings) => Promise<void>, networkAvailable = true) {
  const [notice, setNotice] = useState<NoticeValue | null>(null);
  const [isSyncing, setIsSyncing] = useState(false);
  const [isPurgeOpen, setIsPurgeOpen] = useState(false);

  const fail = useCallback((text: string) => setNotice({ kind: 'error', text }), []);
  const { data, reload } = useSettingsData(() => fail(LOAD_FAILED_MESSAGE));
  const saver = useSettingsSaver({
    onSettingsChange,
    onChangeStarted: () => setNotice(null),
    onSaveFailed: (refusal) => fail(refusalNotice(refusal.fields, refusal.reason)),
  });

  const { adoptLoaded } = saver;
  useEffect(() => {
    if (data) adoptLoaded(data.settings);
  }, [data, adoptLoaded]);

  // Online or offline anew: the cloud's status, and the settings of the
  // service now answering, are read again so that the page agrees with the
  // sidebar.
  const seenNetwork = useRef(networkAvailable);
  useEffect(() => {
    if (seenNetwork.current === networkAvailable) return;
    seenNetwork.current = networkAvailable;
    void reload();
  }, [networkAvailable, reload]);

  const runSync = useCallback(async () => {
    setIsSyncing(true);
    setNotice(null);
    try {
      const run = await apiClient.runSync();
      await reload();
      setNotice(syncRunNotice(run));
    } catch (failure) {
      console.error('Failed to run sync:', failure);
      setNotice(syncFailureNotice(failure));
    } finally {
      setIsSyncing(false);
    }
  }, [reload, fail]);

  const confirmPurge = useCallback(async () => {
    setNotice(null);
    try {
      await apiClient.clearChatHistory();
      await reload();
      setIsPurgeOpen(false);
      setNotice({ kind: 'success', text: 'Chat history cleared successfully.' });
    } catch (failure) {
      console.error('Failed to clear chat history:', failure);
      fail('Failed to clear chat history.');
    }
  }, [reload, fail]);

  return {
    data,
    settings: saver.settings,
    refusal: saver.refusal,
    isSaving: saver.isSaving,
    change: saver.change,
    notice,
    isSyncing,
    runSync,
    isPurgeOpen,
    togglePurge: () => setIsPurgeOpen((open) => !open),
    closePurge: () => setIsPurgeOpen(false),
    confirmPurge,
  };
}
