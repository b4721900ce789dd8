import { addDays, set } from 'date-fns';
import { describe, expect, it } from 'vitest';
import { toLocalDateKey } from '../../core/format/dates';
import { calendarDueState, dueStatusOf } from './dueStatus';

// Mid-afternoon, so "earlier today" and "later today" both exist.
const now = set(new Date(2026, 11, 14), { hours: 15, minutes: 0, seconds: 0, milliseconds: 0 });
const day = (offset: number) => toLocalDateKey(addDays(now, offset));

describe('dueStatusOf', () => {
  it.each([
    ['yesterday', day(-1), 'Overdue'],
    ['a month ago', day(-30), 'Overdue'],
    ['today', day(0), 'Due Soon'],
    ['earlier today, with a time of day', set(now, { hours: 8 }).toISOString(), 'Due Soon'],
    ['in seven days', day(7), 'Due Soon'],
    ['in seven days, later in the day than now', set(addDays(now, 7), { hours: 18 }).toISOString(), 'Upcoming'],
    ['in eight days', day(8), 'Upcoming'],
    ['no date', undefined, 'N/A'],
    ['an unreadable date', 'whenever', 'N/A'],
  ])('due %s: %s', (_case, due, expected) => {
    expect(dueStatusOf(due, now)).toBe(expected);
  });
});

describe('calendarDueState', () => {
  const at = (offset: number) => addDays(now, offset);
  it.each([
    ['ended yesterday', at(-2), at(-1), 'overdue'],
    ['started last week, ends tomorrow', at(-7), at(1), 'dueSoon'],
    ['ends earlier today', at(-1), set(now, { hours: 9 }), 'dueSoon'],
    ['starts in ten days', at(10), at(10), 'upcoming'],
  ])('%s: %s', (_case, start, end, expected) => {
    expect(calendarDueState(start, end, now)).toBe(expected);
  });
});
