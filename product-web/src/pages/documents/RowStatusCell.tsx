import { CircleCheck, CircleX, Loader2 } from 'lucide-react';
import type { DocumentRow, RowStatus } from './documentRows';

const STATUS_STYLE: Record<RowStatus, string> = {
  pending: 'text-slate-500',
  uploading: 'text-slate-500',
  complete: 'text-green-600',
  error: 'text-red-600',
};

const capitalised = (status: RowStatus) => status.charAt(0).toUpperCase() + status.slice(1);

function StatusIcon({ status }: { status: RowStatus }) {
  if (status === 'uploading') return <Loader2 className="h-4 w-4 animate-spin text-teal-600" aria-hidden="true" />;
  if (status === 'complete') return <CircleCheck className="h-4 w-4" aria-hidden="true" />;
  if (status === 'error') return <CircleX className="h-4 w-4" aria-hidden="true" />;
  return null;
}

/** The status with its icon; a failed upload also says why. */
export function RowStatusCell({ row }: { row: DocumentRow }) {
  return (
    <div data-testid="row-status" data-status={row.status}>
      <span className={`inline-flex items-center gap-1.5 text-sm font-medium ${STATUS_STYLE[row.status]}`}>
        <StatusIcon status={row.status} />
        {capitalised(row.status)}
      </span>
      {row.status === 'error' && row.error && <p className="mt-0.5 max-w-xs text-xs text-red-600">{row.error}</p>}
    </div>
  );
}
