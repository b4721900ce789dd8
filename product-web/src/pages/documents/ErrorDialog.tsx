import { X } from 'lucide-react';
import { Modal } from '../../components/Modal';

/** The page's one error dialog; a newer message replaces the shown one. */
export function ErrorDialog({ message, onDismiss }: { message: string; onDismiss: () => void }) {
  return (
    <Modal labelledBy="documents-error-title" layer="top" className="max-w-sm text-center">
      <span className="mx-auto mb-4 flex h-12 w-12 items-center justify-center rounded-full bg-red-100 text-red-600">
        <X className="h-6 w-6" aria-hidden="true" />
      </span>
      <h2 id="documents-error-title" className="text-lg font-semibold text-slate-900">
        Something went wrong
      </h2>
      <p className="mt-2 text-sm text-slate-600">{message}</p>
      <button
        type="button"
        onClick={onDismiss}
        className="mt-6 w-full rounded-xl bg-slate-900 px-4 py-2.5 text-sm font-semibold text-white hover:bg-slate-800"
      >
        Dismiss
      </button>
    </Modal>
  );
}
