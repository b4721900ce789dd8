import { FileText, History, Trash2 } from 'lucide-react';
import { formatPounds } from '../../../core/format/money';
import type { MaintenanceRecord } from '../../../data/maintenance';
import { RecordDate } from './RecordDate';

interface HistoryTableProps {
  records: readonly MaintenanceRecord[];
  /** Before the first answer the table says it is loading rather than that nothing matched. */
  loading: boolean;
  /** Nothing recorded at all (rather than nothing matching the search). */
  isEmpty: boolean;
  onOpenInvoice: (record: MaintenanceRecord) => void;
  onDelete: (record: MaintenanceRecord) => void;
}

const HEADER_CELL = 'px-4 py-3 text-left text-xs font-semibold uppercase tracking-wider text-slate-500';

export function HistoryTable({ records, loading, isEmpty, onOpenInvoice, onDelete }: HistoryTableProps) {
  return (
    <div className="overflow-x-auto">
      <table className="w-full min-w-[40rem]">
        <thead className="bg-slate-50">
          <tr>
            <th className={HEADER_CELL}>Date</th>
            <th className={HEADER_CELL}>System</th>
            <th className={HEADER_CELL}>Engineer / Company</th>
            <th className={HEADER_CELL}>Cost</th>
            <th className={`${HEADER_CELL} text-right`}>Actions</th>
          </tr>
        </thead>
        <tbody className="divide-y divide-slate-100">
          {records.length === 0 && (
            <tr>
              <td colSpan={5} className="px-4 py-12 text-center text-sm text-slate-400">
                <History className="mx-auto mb-2 h-8 w-8 opacity-40" aria-hidden="true" />
                {loading ? 'Loading history…' : 'No matching records found'}
                {isEmpty && (
                  <p className="mt-1 text-xs">Work you record with New Entry, or mark done on the checklist, is listed here.</p>
                )}
              </td>
            </tr>
          )}
          {records.map((record) => (
            <tr key={String(record.id)} data-testid="history-row" className="align-top hover:bg-slate-50/60">
              <td className="px-4 py-3 text-sm">
                <RecordDate value={record.date} />
              </td>
              <td className="max-w-sm px-4 py-3 text-sm">
                <div className="flex items-center gap-2 font-semibold uppercase tracking-wide text-slate-800">
                  <span className="h-2 w-2 shrink-0 rounded-full bg-teal-500" aria-hidden="true" />
                  {record.system}
                </div>
                <p className="mt-0.5 break-words pl-4 text-slate-500">{record.description}</p>
              </td>
              <td className="px-4 py-3 text-sm text-slate-700">{record.technician}</td>
              <td className="whitespace-nowrap px-4 py-3 font-mono text-sm text-slate-900">{formatPounds(record.cost)}</td>
              <td className="px-4 py-3">
                <div className="flex justify-end gap-1">
                  {record.invoice_filename && (
                    <button
                      type="button"
                      title="View Invoice"
                      aria-label="View Invoice"
                      onClick={() => onOpenInvoice(record)}
                      className="rounded-lg p-1.5 text-slate-500 hover:bg-teal-50 hover:text-teal-700"
                    >
                      <FileText className="h-4 w-4" aria-hidden="true" />
                    </button>
                  )}
                  <button
                    type="button"
                    title="Delete Record"
                    aria-label="Delete Record"
                    onClick={() => onDelete(record)}
                    className="rounded-lg p-1.5 text-slate-500 hover:bg-red-50 hover:text-red-600"
                  >
                    <Trash2 className="h-4 w-4" aria-hidden="true" />
                  </button>
                </div>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
