import { describe, expect, it, vi } from 'vitest';
import { announceDueTasks, askAtFirstStart, type NotificationApi, type ReminderStorage } from './announce';
import { reminderText, type ReminderTask } from './reminderRule';
import { untilNextDay } from './useMaintenanceReminders';

// Monday 14 December 2026, mid-morning, local time.
const NOW = new Date(2026, 11, 14, 10, 30);
const USER = 'user-1';

function memoryStorage(entries: Record<string, string> = {}): ReminderStorage & { entries: Record<string, string> } {
  return {
    entries,
    getItem: (key) => entries[key] ?? null,
    setItem: (key, value) => {
      entries[key] = value;
    },
  };
}

interface Shown {
  title: string;
  body?: string;
  instance: { onclick: ((event: Event) => unknown) | null; close: () => void };
}

/** A stand-in for the page's Notification: records what was shown. */
function fakeNotifications(permission: NotificationPermission, answer: NotificationPermission = permission) {
  const shown: Shown[] = [];
  const api = class {
    static permission = permission;
    static requestPermission = vi.fn(async () => {
      api.permission = answer;
      return answer;
    });
    onclick: ((event: Event) => unknown) | null = null;
    close = vi.fn();
    constructor(title: string, options?: NotificationOptions) {
      shown.push({ title, body: options?.body, instance: this });
    }
  };
  return { api: api as NotificationApi & typeof api, shown };
}

const task = (id: number, fields: Partial<ReminderTask>): ReminderTask => ({ id, ...fields });

interface Case {
  name: string;
  tasks: ReminderTask[];
  readings?: unknown;
  enabled?: boolean;
  permission?: NotificationPermission;
  announcedToday?: string[];
  /** The notification's body, or null for none. */
  expected: string | null;
}

const cases: Case[] = [
  { name: 'due in 3 days', tasks: [task(1, { next_due_date: '2026-12-17' })], expected: '1 maintenance task due this week' },
  { name: 'due in 7 days, the last day of the week', tasks: [task(1, { next_due_date: '2026-12-21' })], expected: '1 maintenance task due this week' },
  { name: 'due in 8 days', tasks: [task(1, { next_due_date: '2026-12-22' })], expected: null },
  { name: 'due today', tasks: [task(1, { next_due_date: '2026-12-14' })], expected: '1 maintenance task due this week' },
  { name: 'overdue since yesterday', tasks: [task(1, { next_due_date: '2026-12-13' })], expected: '1 maintenance task overdue' },
  {
    name: 'overdue and due together',
    tasks: [
      task(1, { next_due_date: '2026-11-01' }),
      task(2, { next_due_date: '2026-12-15' }),
      task(3, { next_due_date: '2026-12-20' }),
      task(4, { next_due_date: '2027-06-01' }),
      task(5, {}),
    ],
    expected: '1 maintenance task overdue, 2 due this week',
  },
  {
    name: 'within 10 h by hours, months away by date',
    tasks: [task(1, { next_due_date: '2027-09-01', due_hours: 1250 })],
    readings: [{ hours: 1241, date: '2026-12-10' }, { hours: 1100, date: '2026-06-01' }],
    expected: '1 maintenance task due this week',
  },
  {
    name: 'run past its hours',
    tasks: [task(1, { next_due_date: '2027-09-01', due_hours: 1250 })],
    readings: [{ hours: 1262, date: '2026-12-10' }],
    expected: '1 maintenance task overdue',
  },
  {
    name: '11 h to go is not due yet',
    tasks: [task(1, { next_due_date: '2027-09-01', due_hours: 1250 })],
    readings: [{ hours: 1239, date: '2026-12-10' }],
    expected: null,
  },
  {
    name: 'hours without readings (or no readings kept) count for nothing',
    tasks: [task(1, { next_due_date: '2027-09-01', due_hours: 1250 })],
    readings: 'Not Found',
    expected: null,
  },
  {
    name: 'already announced today',
    tasks: [task(1, { sync_id: 'a', next_due_date: '2026-12-16' }), task(2, { next_due_date: '2026-12-01' })],
    announcedToday: ['a', '2'],
    expected: null,
  },
  {
    name: 'a task newly due beside one announced today: all are counted',
    tasks: [task(1, { sync_id: 'a', next_due_date: '2026-12-16' }), task(2, { next_due_date: '2026-12-01' })],
    announcedToday: ['a'],
    expected: '1 maintenance task overdue, 1 due this week',
  },
  { name: 'setting off', tasks: [task(1, { next_due_date: '2026-12-15' })], enabled: false, expected: null },
  { name: 'permission denied', tasks: [task(1, { next_due_date: '2026-12-15' })], permission: 'denied', expected: null },
  { name: 'permission not given yet', tasks: [task(1, { next_due_date: '2026-12-15' })], permission: 'default', expected: null },
  { name: 'nothing due', tasks: [], expected: null },
];

describe('the maintenance reminder', () => {
  it.each(cases)('$name', (c) => {
    const storage = memoryStorage(
      c.announcedToday ? { [`keelory.reminders.${USER}`]: JSON.stringify({ day: '2026-12-14', announced: c.announcedToday }) } : {},
    );
    const { api, shown } = fakeNotifications(c.permission ?? 'granted');
    const announced = announceDueTasks({
      enabled: c.enabled ?? true,
      user: USER,
      now: NOW,
      tasks: c.tasks,
      readings: c.readings ?? [],
      notifications: api,
      storage,
      onOpen: () => {},
    });
    expect(announced).toBe(c.expected !== null);
    expect(shown.map(({ title, body }) => ({ title, body }))).toEqual(
      c.expected === null ? [] : [{ title: 'Keelory', body: c.expected }],
    );
    expect(api.requestPermission).not.toHaveBeenCalled();
  });

  it('is shown once a day per user, again the next day, and a click opens the checklist', () => {
    const storage = memoryStorage();
    const { api, shown } = fakeNotifications('granted');
    const onOpen = vi.fn();
    const tasks = [task(1, { next_due_date: '2026-12-16' })];
    const run = (now: Date, user = USER) =>
      announceDueTasks({ enabled: true, user, now, tasks, readings: [], notifications: api, storage, onOpen });

    expect(run(NOW)).toBe(true);
    expect(run(new Date(2026, 11, 14, 23, 59))).toBe(false); // a reload the same day
    expect(run(NOW, 'user-2')).toBe(true); // another user on this computer
    expect(run(new Date(2026, 11, 15, 0, 1))).toBe(true);
    expect(shown).toHaveLength(3);

    shown[0].instance.onclick?.(new Event('click'));
    expect(onOpen).toHaveBeenCalledTimes(1);
    expect(shown[0].instance.close).toHaveBeenCalled();
  });

  it('survives an unreadable record of what was announced', () => {
    const storage = memoryStorage({ [`keelory.reminders.${USER}`]: '{not json' });
    const { api, shown } = fakeNotifications('granted');
    announceDueTasks({
      enabled: true, user: USER, now: NOW, tasks: [task(1, { next_due_date: '2026-12-14' })],
      readings: null, notifications: api, storage, onOpen: () => {},
    });
    expect(shown).toHaveLength(1);
  });

  it('counts tasks in words', () => {
    expect(reminderText(0, 2)).toBe('2 maintenance tasks due this week');
    expect(reminderText(3, 0)).toBe('3 maintenance tasks overdue');
    expect(reminderText(2, 1)).toBe('2 maintenance tasks overdue, 1 due this week');
  });
});

describe('the question for the permission at start', () => {
  it('is asked at the first start only, and never once answered', async () => {
    const storage = memoryStorage();
    const undecided = fakeNotifications('default', 'default');
    expect(await askAtFirstStart(undecided.api, storage, USER)).toBe('default');
    expect(await askAtFirstStart(undecided.api, storage, USER)).toBe('default');
    expect(undecided.api.requestPermission).toHaveBeenCalledTimes(1);

    const denied = fakeNotifications('denied');
    expect(await askAtFirstStart(denied.api, memoryStorage(), USER)).toBe('denied');
    expect(denied.api.requestPermission).not.toHaveBeenCalled();

    const granting = fakeNotifications('default', 'granted');
    expect(await askAtFirstStart(granting.api, memoryStorage(), USER)).toBe('granted');
    expect(await askAtFirstStart(undefined, memoryStorage(), USER)).toBe('denied');
  });
});

describe('the daily check', () => {
  it('comes a minute past the next midnight', () => {
    expect(untilNextDay(new Date(2026, 11, 14, 23, 0))).toBe(61 * 60_000);
    expect(untilNextDay(new Date(2026, 11, 14, 0, 0, 30))).toBe(24 * 60 * 60_000 + 30_000);
  });
});
