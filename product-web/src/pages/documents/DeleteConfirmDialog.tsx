import { TriangleAlert } from 'lucide-react';
import { Modal } from '../../components/Modal';

interface DeleteConfirmDialogProps {
  name: string;
  onCancel: () => void;
  onConfirm: () => void;
}

export function DeleteConfirmDialog({ name, onCancel, onConfirm }: DeleteConfirmDialogProps) {
  return (
    <Modal labelledBy="delete-document-title" className="max-w-md">
      <div className="flex items-start gap-4">
        <span className="flex h-11 w-11 shrink-0 items-center justify-center rounded-full bg-amber-100 text-amber-600">
          <TriangleAlert className="h-6 w-6" aria-hidden="true" />
        </span>
        <div className="min-w-0">
          <h2 id="delete-document-title" className="text-lg font-semibold text-slate-900">
            Permanently Delete File?
          </h2>
          <p className="mt-2 break-words text-sm text-slate-600">
            <strong className="font-semibold text-slate-900">&quot;{name}&quot;</strong> will be permanently deleted. This
            cannot be undone.
          </p>
        </div>
      </div>
      <div className="mt-6 flex justify-end gap-3">
        <button
          type="button"
          onClick={onCancel}
          className="rounded-xl border border-slate-200 px-4 py-2 text-sm font-semibold text-slate-700 hover:bg-slate-50"
        >
          Cancel
        </button>
        <button
          type="button"
          onClick={onConfirm}
          className="rounded-xl bg-red-600 px-4 py-2 text-sm font-semibold text-white hover:bg-red-700"
        >
          Confirm Delete
        </button>
      </div>
    </Modal>
  );
}
