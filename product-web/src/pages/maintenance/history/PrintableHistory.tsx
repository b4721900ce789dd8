import { createPortal } from 'react-dom';
import { formatDateTime, formatShortDate, parseWireDate } from '../../../core/format/dates';
import { formatPounds } from '../../../core/format/money';
import type { MaintenanceRecord } from '../../../data/maintenance';
import { totalCost } from './historyRecords';

interface PrintableHistoryProps {
  records: readonly MaintenanceRecord[];
  search: string;
}

const CELL = 'border-b border-slate-300 px-2 py-1.5 text-left align-top';

/**
 * The history as a document, outside the app's root so that printing (and
 * the print dialog's "Save as PDF") shows only this. Hidden on screen.
 */
export function PrintableHistory({ records, search }: PrintableHistoryProps) {
  return createPortal(
    <div className="print-only p-8 font-sans text-xs text-black" data-testid="printable-history">
      <h1 className="text-xl font-bold">Maintenance History</h1>
      <p className="mb-4 text-slate-600">
        Exported {formatDateTime(new Date())} · {records.length} {records.length === 1 ? 'record' : 'records'}
        {search && ` matching “${search}”`} · total {formatPounds(totalCost(records))}
      </p>
      <table className="w-full border-collapse">
        <thead>
          <tr>
            <th className={CELL}>Date</th>
            <th className={CELL}>System</th>
            <th className={CELL}>Work done</th>
            <th className={CELL}>Engineer / Company</th>
            <th className={CELL}>Invoice</th>
            <th className={`${CELL} text-right`}>Cost</th>
          </tr>
        </thead>
        <tbody>
          {records.map((record) => {
            const date = parseWireDate(record.date);
            return (
              <tr key={String(record.id)} className="break-inside-avoid">
                <td className={`${CELL} whitespace-nowrap`}>{date ? formatShortDate(date) : record.date}</td>
                <td className={CELL}>{record.system}</td>
                <td className={CELL}>{record.description}</td>
                <td className={CELL}>{record.technician}</td>
                <td className={CELL}>{record.invoice_filename ?? ''}</td>
                <td className={`${CELL} whitespace-nowrap text-right`}>{formatPounds(record.cost)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>,
    document.body,
  );
}
