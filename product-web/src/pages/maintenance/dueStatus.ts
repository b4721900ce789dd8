import { isBeforeToday, isWithinNextWeek, parseWireDate } from '../../core/format/dates';

export const DUE_STATUSES = ['Overdue', 'Due Soon', 'Upcoming', 'N/A'] as const;
export type DueStatus = (typeof DUE_STATUSES)[number];

/**
 * A confirmed task's due state. Anything due on an earlier day is overdue;
 * today and the next seven days are due soon, so a task due at some time
 * today never reads as overdue.
 */
export function dueStatusOf(nextDueDate: string | undefined, now: Date): DueStatus {
  const due = parseWireDate(nextDueDate);
  if (!due) return 'N/A';
  if (isBeforeToday(due, now)) return 'Overdue';
  if (isWithinNextWeek(due, now)) return 'Due Soon';
  return 'Upcoming';
}

export type CalendarDueState = 'overdue' | 'dueSoon' | 'upcoming';

/** A calendar event is overdue once it has ended on an earlier day, due soon while it starts within a week. */
export function calendarDueState(start: Date, end: Date, now: Date): CalendarDueState {
  if (isBeforeToday(end, now)) return 'overdue';
  if (isWithinNextWeek(start, now)) return 'dueSoon';
  return 'upcoming';
}

export const CALENDAR_COLOURS: Record<CalendarDueState, string> = {
  overdue: '#F44336',
  dueSoon: '#FF9800',
  upcoming: '#4CAF50',
};

/** Row backgrounds of the checklist; "N/A" keeps the table's own striping. */
export const CHECKLIST_ROW_CLASSES: Record<DueStatus, string> = {
  Overdue: 'bg-red-50 hover:bg-red-100',
  'Due Soon': 'bg-orange-50 hover:bg-orange-100',
  Upcoming: 'bg-green-50 hover:bg-green-100',
  'N/A': 'even:bg-slate-50 hover:bg-teal-50',
};
