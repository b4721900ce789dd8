import type { ChatSession } from '../../api/records';
import { formatDateTime } from '../../format/dates';

/** A session passes when its title or its local start date and time contains the filter text, in any case. */
export function matchesHistoryFilter(session: ChatSession, filter: string): boolean {
  if (filter === '') return true;
  const needle = filter.toLowerCase();
  const startedAt = formatDateTime(new Date(session.start_time)).toLowerCase();
  return (session.title ?? '').toLowerCase().includes(needle) || startedAt.includes(needle);
}
