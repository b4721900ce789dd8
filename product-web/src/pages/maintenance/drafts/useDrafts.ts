import { useCallback, useEffect, useRef, useState } from 'react';
import { isRecordChanged } from '../../../core/api/ApiClient';
import { ActionKeys } from '../../../core/api/actionKeys';
import { describeFailure } from '../../../core/api/failures';
import { useOneAtATimePer } from '../../../core/frame/useOneAtATime';
import { connectivityGeneration } from '../../../core/settings/connectivitySwitch';
import { useConnectivitySwitch } from '../../../core/settings/useConnectivitySwitch';
import { fetchDocumentBlob } from '../../../core/api/downloads';
import { openDocumentViewer } from '../../../core/viewer/viewerLink';
import type { NoticeValue } from '../../../components/Notice';
import {
  acceptMaintenanceDraft,
  deleteMaintenanceRecord,
  editMaintenanceDraft,
  getMaintenanceDrafts,
  type MaintenanceEdit,
  type MaintenanceRecord,
} from '../../../data/maintenance';
import { useMountedRef } from '../useMountedRef';

/**
 * The draft list and its actions. Every successful write is followed by a
 * fresh load, so the table always shows what the service holds. A failure
 * keeps the rows, edit mode and banner, and says what went wrong.
 */
export function useDrafts() {
  const [drafts, setDrafts] = useState<MaintenanceRecord[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [notice, setNotice] = useState<NoticeValue | null>(null);
  const mounted = useMountedRef();

  const fail = useCallback(
    (prefix: string, sentence: string, failure: unknown) => {
      console.error(prefix, failure);
      if (mounted.current) setNotice({ kind: 'error', text: `${sentence} ${describeFailure(failure)}` });
    },
    [mounted],
  );

  const load = useCallback(async () => {
    const generation = connectivityGeneration();
    try {
      const answer = await getMaintenanceDrafts();
      if (!mounted.current || generation !== connectivityGeneration()) return;
      setDrafts(answer);
      setLoaded(true);
    } catch (failure) {
      if (generation === connectivityGeneration()) fail('Failed to fetch draft tasks:', 'Could not load the draft tasks.', failure);
    }
  }, [fail, mounted]);

  useEffect(() => {
    void load();
  }, [load]);
  useConnectivitySwitch(() => void load());

  /** Runs a write; true when it succeeded (and the list has been asked for again). */
  const write = useCallback(
    async (call: () => Promise<unknown>, prefix: string, sentence: string): Promise<boolean> => {
      try {
        await call();
      } catch (failure) {
        fail(prefix, sentence, failure);
        // The list named a record the service no longer holds under that id.
        if (isRecordChanged(failure)) await load();
        return false;
      }
      if (mounted.current) setNotice(null);
      await load();
      return true;
    },
    [fail, load, mounted],
  );

  // A second click on a draft's accept while it runs is ignored: the draft is accepted once, and the
  // second click does not find it gone.
  const accepting = useOneAtATimePer<MaintenanceRecord['id']>();
  const acceptKeys = useRef(new ActionKeys());
  const accept = async (draft: MaintenanceRecord) =>
    (await accepting.run(draft.id, () =>
      write(
        () => acceptMaintenanceDraft(draft, acceptKeys.current.keyFor(draft.id)).then(() => acceptKeys.current.done()),
        'Failed to accept draft:',
        'Could not accept the draft.',
      ),
    )) ?? false;
  const saveEdit = (draft: MaintenanceRecord, values: MaintenanceEdit) =>
    write(() => editMaintenanceDraft(draft, values), 'Failed to save edit:', 'Could not save the change.');
  const remove = (draft: MaintenanceRecord) =>
    write(() => deleteMaintenanceRecord(draft), 'Failed to delete draft:', 'Could not delete the draft.');

  const openSource = async (record: MaintenanceRecord) => {
    if (!record.document_id) return;
    try {
      await fetchDocumentBlob(record.document_id);
      openDocumentViewer({
        documentId: record.document_id,
        page: record.page_number ?? undefined,
        highlights: record.summary ? [record.summary] : [],
      });
    } catch (failure) {
      fail('Failed to open document:', 'Could not open the source document.', failure);
    }
  };

  return { drafts, loaded, notice, accept, accepting: accepting.running, saveEdit, remove, openSource };
}
