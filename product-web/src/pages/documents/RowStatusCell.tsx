import { CircleCheck, CircleX, Loader2, TriangleAlert } from 'lucide-react';
import { ocrProgressLabel, type DocumentRow, type RowStatus } from './documentRows';

type ShownStatus = RowStatus | 'indexing' | 'partial' | 'unreadable';

const STATUS_STYLE: Record<ShownStatus, string> = {
  pending: 'text-slate-500',
  uploading: 'text-slate-500',
  indexing: 'text-slate-500',
  complete: 'text-green-600',
  error: 'text-red-600',
  partial: 'text-amber-600',
  unreadable: 'text-red-600',
};

const capitalised = (status: string) => status.charAt(0).toUpperCase() + status.slice(1);

/**
 * A stored document is only "complete" when its text could be read: one the
 * service is still reading is "pending" (queued) or "indexing", and one it kept
 * but could not read (wholly or in part) says so, with why.
 */
function shownStatus(row: DocumentRow): ShownStatus {
  if (row.status === 'complete' && row.text && row.text.status !== 'complete') return row.text.status;
  return row.status;
}

function StatusIcon({ status }: { status: ShownStatus }) {
  if (status === 'uploading' || status === 'indexing') return <Loader2 className="h-4 w-4 animate-spin text-teal-600" aria-hidden="true" />;
  if (status === 'complete') return <CircleCheck className="h-4 w-4" aria-hidden="true" />;
  if (status === 'partial') return <TriangleAlert className="h-4 w-4" aria-hidden="true" />;
  if (status === 'error' || status === 'unreadable') return <CircleX className="h-4 w-4" aria-hidden="true" />;
  return null;
}

/** The status with its icon; a failed upload or unread text also says why. */
export function RowStatusCell({ row }: { row: DocumentRow }) {
  const status = shownStatus(row);
  const reason = row.status === 'error' ? row.error : status === 'partial' || status === 'unreadable' ? row.text?.detail : undefined;
  const progress = row.status === 'complete' ? ocrProgressLabel(row.text) : null;
  return (
    <div data-testid="row-status" data-status={row.status} data-text-status={row.text?.status}>
      <span className={`inline-flex items-center gap-1.5 text-sm font-medium ${STATUS_STYLE[status]}`}>
        <StatusIcon status={status} />
        {capitalised(status)}
      </span>
      {reason && <p className={`mt-0.5 max-w-xs text-xs ${STATUS_STYLE[status]}`}>{reason}</p>}
      {progress && <p className="mt-0.5 text-xs text-slate-500" data-testid="ocr-progress">{progress}</p>}
    </div>
  );
}
