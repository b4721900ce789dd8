import { useState } from 'react';
import { AlertTriangle } from 'lucide-react';
import { Modal } from '../../../components/Modal';

interface DeleteRecordDialogProps {
  title: string;
  /** What is deleted, for the heading and a failure: a maintenance record unless told. */
  kind?: { heading: string; noun: string };
  onConfirm: () => Promise<void>;
  onCancel: () => void;
}

/** Asks before a record is removed for good; a failed delete keeps the dialog open and says why. */
const RECORD = { heading: 'Delete Maintenance Record?', noun: 'record' };

export function DeleteRecordDialog({ title, kind = RECORD, onConfirm, onCancel }: DeleteRecordDialogProps) {
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const confirm = async () => {
    setBusy(true);
    setFailure(null);
    try {
      await onConfirm();
    } catch (error) {
      setFailure(error instanceof Error ? error.message : String(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal labelledBy="delete-record-title" className="max-w-md">
      <div className="flex flex-col items-center text-center">
        <span className="mb-4 flex h-12 w-12 items-center justify-center rounded-full bg-red-100">
          <AlertTriangle className="h-6 w-6 text-red-600" aria-hidden="true" />
        </span>
        <h2 id="delete-record-title" className="text-lg font-semibold text-slate-900">
          {kind.heading}
        </h2>
        <p className="mt-2 text-sm text-slate-600">
          This will permanently remove the {kind.noun} for <strong className="text-slate-900">“{title}”</strong>. This action cannot be
          reversed.
        </p>
        {failure && (
          <p role="alert" className="mt-3 text-sm font-medium text-red-700">
            Could not delete the {kind.noun}. {failure}
          </p>
        )}
      </div>
      <div className="mt-6 flex justify-center gap-3">
        <button
          type="button"
          onClick={onCancel}
          className="rounded-xl border border-slate-200 px-4 py-2 text-sm font-semibold text-slate-700 hover:bg-slate-50"
        >
          Cancel
        </button>
        <button
          type="button"
          disabled={busy}
          onClick={() => void confirm()}
          className="rounded-xl bg-red-600 px-4 py-2 text-sm font-semibold text-white hover:bg-red-700 disabled:opacity-60"
        >
          Confirm Delete
        </button>
      </div>
    </Modal>
  );
}
