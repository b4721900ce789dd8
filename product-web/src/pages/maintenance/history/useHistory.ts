import { useCallback, useEffect, useState } from 'react';
import { isRecordChanged } from '../../../core/api/ApiClient';
import { describeFailure } from '../../../core/api/failures';
import { connectivityGeneration } from '../../../core/settings/connectivitySwitch';
import { useConnectivitySwitch } from '../../../core/settings/useConnectivitySwitch';
import { fetchInvoiceBlob } from '../../../core/api/downloads';
import { openBlobInNewWindow } from '../../../core/api/openBlob';
import type { NoticeValue } from '../../../components/Notice';
import { deleteMaintenanceRecord, getMaintenanceHistory, type MaintenanceRecord } from '../../../data/maintenance';
import { useMountedRef } from '../useMountedRef';
import { newestFirst } from './historyRecords';

/** The history, newest first; loads on entry and on refresh, and keeps what it showed when a call fails. */
export function useHistory() {
  const [records, setRecords] = useState<MaintenanceRecord[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [loadingCount, setLoadingCount] = useState(0);
  const [notice, setNotice] = useState<NoticeValue | null>(null);
  const mounted = useMountedRef();

  const load = useCallback(async () => {
    setLoadingCount((count) => count + 1);
    const generation = connectivityGeneration();
    try {
      const answer = await getMaintenanceHistory();
      if (!mounted.current || generation !== connectivityGeneration()) return;
      setRecords(newestFirst(answer));
      setLoaded(true);
      setNotice((current) => (current?.kind === 'error' ? null : current));
    } catch (failure) {
      console.error('Failed to fetch logs:', failure);
      if (mounted.current && generation === connectivityGeneration()) setNotice({ kind: 'error', text: `Could not load the maintenance history. ${describeFailure(failure)}` });
    } finally {
      if (mounted.current) setLoadingCount((count) => count - 1);
    }
  }, [mounted]);

  useEffect(() => {
    void load();
  }, [load]);
  useConnectivitySwitch(() => void load());

  const openInvoice = async (record: MaintenanceRecord) => {
    if (!record.invoice_filename) return;
    try {
      openBlobInNewWindow(await fetchInvoiceBlob(record.invoice_filename));
    } catch (failure) {
      console.error('Failed to open invoice:', failure);
      if (mounted.current) setNotice({ kind: 'error', text: `Could not open the invoice. ${describeFailure(failure)}` });
    }
  };

  /** Deletes a record and reloads; throws the reason on failure so the dialog can stay open with it. */
  const remove = async (record: MaintenanceRecord) => {
    try {
      await deleteMaintenanceRecord(record);
    } catch (failure) {
      console.error('Failed to delete log:', failure);
      if (isRecordChanged(failure)) void load();
      throw new Error(describeFailure(failure));
    }
    await load();
  };

  return { records, loaded, isLoading: loadingCount > 0, notice, load, openInvoice, remove };
}
