import { formatShortDate, parseWireDate } from '../../core/format/dates';

/** The log's date in the user's short form; `missing` when it has none. */
export function serviceLogDate(date: string | undefined, missing: string): string {
  const parsed = parseWireDate(date);
  if (!parsed) return date ? date : missing;
  return formatShortDate(parsed);
}
