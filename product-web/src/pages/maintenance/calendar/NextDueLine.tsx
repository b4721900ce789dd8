import { CalendarSearch } from 'lucide-react';
import { formatShortDate } from '../../../core/format/dates';
import { calendarDueState } from '../dueStatus';
import type { CalendarTaskEvent } from './calendarEvents';

interface NextDueLineProps {
  events: readonly CalendarTaskEvent[];
  now: Date;
  onShow: (date: Date) => void;
}

/** The next task due from today (else the latest overdue one), since it may lie months past the one shown. */
export function nextDueEvent(events: readonly CalendarTaskEvent[], now: Date): CalendarTaskEvent | null {
  const byStart = [...events].sort((a, b) => a.start.getTime() - b.start.getTime());
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  return byStart.find((event) => event.end.getTime() >= today.getTime()) ?? byStart.at(-1) ?? null;
}

export function NextDueLine({ events, now, onShow }: NextDueLineProps) {
  const next = nextDueEvent(events, now);
  const overdue = events.filter((event) => calendarDueState(event.start, event.end, now) === 'overdue').length;
  if (!next) return <p className="text-sm text-slate-500">No scheduled tasks. Accepted drafts appear here at their due dates.</p>;
  return (
    <p className="flex flex-wrap items-center gap-x-3 gap-y-1 text-sm text-slate-600">
      <span>
        {events.length} scheduled {events.length === 1 ? 'task' : 'tasks'}
        {overdue > 0 && <strong className="text-red-700"> ({overdue} overdue)</strong>}; next: <strong className="text-slate-900">{next.title}</strong>{' '}
        on {formatShortDate(next.start)}.
      </span>
      <button
        type="button"
        onClick={() => onShow(next.start)}
        className="inline-flex items-center gap-1 font-semibold text-teal-700 hover:text-teal-900"
      >
        <CalendarSearch className="h-4 w-4" aria-hidden="true" />
        Show on calendar
      </button>
    </p>
  );
}
