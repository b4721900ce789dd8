import { formatArchiveDate, formatTimeOfDay, isDateOnly, parseWireDate } from '../../../core/format/dates';

/** The date, and under it the time of day when the service recorded one. */
export function RecordDate({ value }: { value: string }) {
  const date = parseWireDate(value);
  if (!date) return <span className="text-slate-400">{value}</span>;
  return (
    <div className="whitespace-nowrap">
      <div className="font-medium text-slate-900">{formatArchiveDate(date)}</div>
      {!isDateOnly(value) && <div className="text-xs text-slate-500">{formatTimeOfDay(date)}</div>}
    </div>
  );
}
