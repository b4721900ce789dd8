import { ExternalLink, Trash2 } from 'lucide-react';
import { formatShortDate } from '../../core/format/dates';
import { countLabel, type DocumentRow } from './documentRows';
import { RowStatusCell } from './RowStatusCell';

interface DocumentTableProps {
  rows: DocumentRow[];
  onShowDetails: (row: DocumentRow) => void;
  onDelete: (row: DocumentRow) => void;
}

const HEADER_CELL = 'px-4 py-3 text-left text-xs font-semibold uppercase tracking-wider text-slate-500';

export function DocumentTable({ rows, onShowDetails, onDelete }: DocumentTableProps) {
  return (
    <section className="rounded-2xl border border-slate-200 bg-white shadow-sm">
      <div className="flex items-center gap-3 border-b border-slate-200 px-4 py-3">
        <h2 className="text-base font-semibold text-slate-900">Documents</h2>
        <span data-testid="document-count" className="rounded-full bg-slate-100 px-2.5 py-0.5 text-xs font-semibold text-slate-600">
          {countLabel(rows.length)}
        </span>
      </div>
      <div className="overflow-x-auto">
        <table className="w-full min-w-[40rem]">
          <thead className="bg-slate-50">
            <tr>
              <th className={HEADER_CELL}>Name</th>
              <th className={HEADER_CELL}>Status</th>
              <th className={HEADER_CELL}>Category</th>
              <th className={HEADER_CELL}>Uploaded</th>
              <th className={`${HEADER_CELL} text-right`}>Delete</th>
            </tr>
          </thead>
          <tbody className="divide-y divide-slate-100">
            {rows.length === 0 && (
              <tr>
                <td colSpan={5} className="px-4 py-8 text-center text-sm text-slate-500">
                  No documents yet. Choose a Category, then drop your manuals above.
                </td>
              </tr>
            )}
            {rows.map((row) => (
              <tr key={row.key} data-testid="document-row" className="hover:bg-slate-50/60">
                <td className="max-w-[18rem] px-4 py-3">
                  <button
                    type="button"
                    onClick={() => onShowDetails(row)}
                    className="inline-flex max-w-full items-center gap-1.5 text-left text-sm font-medium text-slate-900 hover:text-teal-700"
                  >
                    <span className="truncate">{row.name}</span>
                    <ExternalLink className="h-3.5 w-3.5 shrink-0 text-slate-400" aria-hidden="true" />
                  </button>
                </td>
                <td className="px-4 py-3">
                  <RowStatusCell row={row} />
                </td>
                <td className="px-4 py-3">
                  <span className="rounded-md bg-slate-100 px-2 py-0.5 text-[0.7rem] font-semibold uppercase tracking-wide text-slate-600">
                    {row.system}
                  </span>
                </td>
                <td className="whitespace-nowrap px-4 py-3 text-sm text-slate-600">
                  {formatShortDate(new Date(row.timestamp))}
                </td>
                <td className="px-4 py-3 text-right">
                  <button
                    type="button"
                    aria-label={`Delete ${row.name}`}
                    onClick={() => onDelete(row)}
                    className="rounded-lg p-1.5 text-slate-400 hover:bg-red-50 hover:text-red-600"
                  >
                    <Trash2 className="h-4 w-4" aria-hidden="true" />
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}
