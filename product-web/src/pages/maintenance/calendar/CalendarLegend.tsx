import { CALENDAR_COLOURS, type CalendarDueState } from '../dueStatus';

const LABELS: Record<CalendarDueState, string> = { overdue: 'Overdue', dueSoon: 'Due within a week', upcoming: 'Upcoming' };

export function CalendarLegend() {
  return (
    <ul className="flex flex-wrap gap-4 text-xs text-slate-600" aria-label="Colours">
      {(Object.keys(LABELS) as CalendarDueState[]).map((state) => (
        <li key={state} className="flex items-center gap-1.5">
          <span className="h-3 w-3 rounded-sm" style={{ backgroundColor: CALENDAR_COLOURS[state] }} aria-hidden="true" />
          {LABELS[state]}
        </li>
      ))}
    </ul>
  );
}
