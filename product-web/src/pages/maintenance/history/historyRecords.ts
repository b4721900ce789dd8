import { formatShortDate, parseWireDate } from '../../../core/format/dates';
import type { MaintenanceRecord } from '../../../data/maintenance';

const timeOf = (record: MaintenanceRecord) => parseWireDate(record.date)?.getTime() ?? Number.NEGATIVE_INFINITY;

/** Latest first; records of the same time keep the service's order (the sort is stable). */
export function newestFirst(records: readonly MaintenanceRecord[]): MaintenanceRecord[] {
  return [...records].sort((a, b) => timeOf(b) - timeOf(a));
}

/** The search text, in any case, anywhere in the system, description, technician or invoice (its number or file name). */
export function matchesSearch(record: MaintenanceRecord, search: string): boolean {
  if (search === '') return true;
  const wanted = search.toLowerCase();
  return [record.system, record.description, record.technician, record.invoice_number ?? '', record.invoice_filename ?? ''].some((field) =>
    field.toLowerCase().includes(wanted),
  );
}

/** How the delete dialog names a record: "Propulsion service on 4/3/2026". */
export function recordTitle(record: MaintenanceRecord): string {
  const date = parseWireDate(record.date);
  return `${record.system} service on ${date ? formatShortDate(date) : record.date}`;
}

export function totalCost(records: readonly MaintenanceRecord[]): number {
  return records.reduce((sum, record) => sum + (Number.isFinite(record.cost) ? record.cost : 0), 0);
}
