import { useId, useState, type ReactNode } from 'react';
import { AlertTriangle } from 'lucide-react';
import { Modal } from './Modal';

interface ConfirmDialogProps {
  /** The question, as the dialog's heading and name. */
  title: string;
  /** What happens if the user confirms. */
  children: ReactNode;
  confirmLabel?: string;
  /**
   * The confirmed action. While it runs Confirm is inert; when it fails the
   * dialog stays open and says so (`failureText` and the reason).
   */
  onConfirm: () => void | Promise<void>;
  onCancel: () => void;
  /** Shown before the reason of a failure: "Could not delete the record." */
  failureText?: string;
}

/** Asks before something is done for good (a delete), with Cancel beside the red Confirm. */
export function ConfirmDialog({
  title,
  children,
  confirmLabel = 'Confirm Delete',
  onConfirm,
  onCancel,
  failureText,
}: ConfirmDialogProps) {
  const titleId = useId();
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
    <Modal labelledBy={titleId} className="max-w-md">
      <div className="flex flex-col items-center text-center">
        <span className="mb-4 flex h-12 w-12 items-center justify-center rounded-full bg-red-100">
          <AlertTriangle className="h-6 w-6 text-red-600" aria-hidden="true" />
        </span>
        <h2 id={titleId} className="text-lg font-semibold text-slate-900">
          {title}
        </h2>
        <p className="mt-2 break-words text-sm text-slate-600">{children}</p>
        {failure !== null && (
          <p role="alert" className="mt-3 text-sm font-medium text-red-700">
            {failureText ? `${failureText} ${failure}` : failure}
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
          {confirmLabel}
        </button>
      </div>
    </Modal>
  );
}

/** The usual question's body: "This will permanently remove the record for “Engine service”. …" */
export function RemovalText({ noun, title }: { noun: string; title: string }) {
  return (
    <>
      This will permanently remove the {noun} for <strong className="text-slate-900">“{title}”</strong>. This action cannot be
      reversed.
    </>
  );
}
