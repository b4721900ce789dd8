// Which maintenance tasks a reminder names, and what it says. Pure: the
// caller passes the clock, the tasks, the engine-hours readings and what was
// announced already today.

/** A task is due soon from this many days before its date… */
export const DUE_WITHIN_DAYS = 7;
/** …or this many engine hours before the reading it is due at. */
export const DUE_WITHIN_HOURS = 10;

/** A confirmed task as the service lists it; only what a reminder reads. */
export interface ReminderTask {
  id: number | string;
  sync_id?: string | null;
  next_due_date?: string | null;
  /** The engine-hours reading the task is due at, for tasks with an hours interval. */
  due_hours?: unknown;
}

export type ReminderState = 'overdue' | 'due';

const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Local midnight of the calendar day `date` falls on. */
function startOfDay(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

/** The local calendar day a due date names; null when unreadable. */
function dueDay(text: string | null | undefined): number | null {
  if (!text) return null;
  const dateOnly = DATE_ONLY.exec(text);
  const date = dateOnly
    ? new Date(Number(dateOnly[1]), Number(dateOnly[2]) - 1, Number(dateOnly[3]))
    : new Date(text);
  return Number.isNaN(date.getTime()) ? null : startOfDay(date);
}

/** "yyyy-MM-dd" of the local day: the day a reminder was announced on. */
export function localDayKey(now: Date): string {
  const pad = (value: number) => String(value).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/**
 * The latest engine-hours reading, from the service's list (newest first).
 * Null when there is none or the service keeps no readings.
 */
export function latestEngineHours(readings: unknown): number | null {
  const list = Array.isArray(readings)
    ? readings
    : readings !== null && typeof readings === 'object' && Array.isArray((readings as { readings?: unknown }).readings)
      ? (readings as { readings: unknown[] }).readings
      : [];
  for (const reading of list) {
    const hours = reading !== null && typeof reading === 'object' ? (reading as { hours?: unknown }).hours : undefined;
    if (typeof hours === 'number' && Number.isFinite(hours)) return hours;
  }
  return null;
}

/**
 * Overdue when its day has passed or the engine has run past its hours; due
 * when its day is within the next week (as the checklist's "Due Soon") or it
 * is within ten hours of running; otherwise null.
 */
export function reminderState(task: ReminderTask, latestHours: number | null, now: Date): ReminderState | null {
  let state: ReminderState | null = null;
  const day = dueDay(task.next_due_date);
  if (day !== null) {
    const today = startOfDay(now);
    if (day < today) return 'overdue';
    // Calendar days, not 24-hour spans, so a change of clocks moves nothing.
    const inAWeek = new Date(now.getFullYear(), now.getMonth(), now.getDate() + DUE_WITHIN_DAYS).getTime();
    if (day <= inAWeek) state = 'due';
  }
  const dueHours = task.due_hours;
  if (latestHours !== null && typeof dueHours === 'number' && Number.isFinite(dueHours)) {
    const remaining = dueHours - latestHours;
    if (remaining < 0) return 'overdue';
    if (remaining <= DUE_WITHIN_HOURS) state = 'due';
  }
  return state;
}

const taskKey = (task: ReminderTask): string => String(task.sync_id || task.id);

/** "1 maintenance task overdue, 2 due this week", "2 maintenance tasks due this week". */
export function reminderText(overdue: number, due: number): string {
  const tasks = (count: number) => `${count} maintenance ${count === 1 ? 'task' : 'tasks'}`;
  if (overdue > 0 && due > 0) return `${tasks(overdue)} overdue, ${due} due this week`;
  if (overdue > 0) return `${tasks(overdue)} overdue`;
  return `${tasks(due)} due this week`;
}

export interface ReminderPlan {
  body: string;
  /** The tasks the reminder names, to be remembered as announced today. */
  keys: string[];
}

/**
 * The reminder to show now, or null: nothing is due, or every task due was
 * announced today already. When one is shown it counts all tasks due, the
 * ones announced earlier today included.
 */
export function planReminder(
  tasks: readonly ReminderTask[],
  latestHours: number | null,
  now: Date,
  announcedToday: ReadonlySet<string>,
): ReminderPlan | null {
  let overdue = 0;
  let due = 0;
  const keys: string[] = [];
  for (const task of tasks) {
    const state = reminderState(task, latestHours, now);
    if (state === null) continue;
    if (state === 'overdue') overdue += 1;
    else due += 1;
    keys.push(taskKey(task));
  }
  if (keys.length === 0 || keys.every((key) => announcedToday.has(key))) return null;
  return { body: reminderText(overdue, due), keys };
}
