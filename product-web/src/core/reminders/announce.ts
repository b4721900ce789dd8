import { latestEngineHours, localDayKey, planReminder, type ReminderTask } from './reminderRule';

// Shows the day's reminder through the web Notification API, once per user
// and day: what was announced is kept in the browser's storage, so a reload
// or a second start on the same day stays quiet.

export const REMINDER_TITLE = 'Keelory';

/** The part of a shown notification the reminder uses. */
export interface ShownNotification {
  onclick: ((event: Event) => unknown) | null;
  close(): void;
}

/** The page's `Notification`, or a stand-in of the same shape. */
export interface NotificationApi {
  readonly permission: NotificationPermission;
  requestPermission(): Promise<NotificationPermission>;
  new (title: string, options?: NotificationOptions): ShownNotification;
}

export type ReminderStorage = Pick<Storage, 'getItem' | 'setItem'>;

const ledgerKey = (user: string) => `keelory.reminders.${user}`;
const askedKey = (user: string) => `keelory.reminders.${user}.asked`;

interface Ledger {
  day: string;
  announced: string[];
}

function readLedger(storage: ReminderStorage, user: string, day: string): Set<string> {
  try {
    const ledger = JSON.parse(storage.getItem(ledgerKey(user)) ?? 'null') as Partial<Ledger> | null;
    if (ledger?.day === day && Array.isArray(ledger.announced)) return new Set(ledger.announced.map(String));
  } catch {
    // An unreadable entry is as good as none.
  }
  return new Set();
}

/** The page's notifications, or undefined where there are none (an old webview, the tests' page). */
export function pageNotifications(): NotificationApi | undefined {
  return typeof window !== 'undefined' && 'Notification' in window ? window.Notification : undefined;
}

export interface ReminderInput {
  enabled: boolean;
  user: string;
  now: Date;
  tasks: readonly ReminderTask[];
  /** What the service answered for the engine-hours readings; anything else counts as none. */
  readings: unknown;
  notifications: NotificationApi | undefined;
  storage: ReminderStorage;
  /** A click on the notification. */
  onOpen: () => void;
}

/**
 * Announces the tasks due, when the user wants reminders, the page may show
 * notifications and something due was not announced today. Returns whether
 * a notification was shown.
 */
export function announceDueTasks(input: ReminderInput): boolean {
  const { notifications, storage, user, now } = input;
  if (!input.enabled || notifications?.permission !== 'granted') return false;
  const day = localDayKey(now);
  const announced = readLedger(storage, user, day);
  const plan = planReminder(input.tasks, latestEngineHours(input.readings), now, announced);
  if (plan === null) return false;
  // One tag: a later reminder replaces an earlier one still on screen.
  const shown = new notifications(REMINDER_TITLE, { body: plan.body, tag: 'keelory-maintenance' });
  shown.onclick = () => {
    input.onOpen();
    shown.close();
  };
  const ledger: Ledger = { day, announced: [...new Set([...announced, ...plan.keys])] };
  try {
    storage.setItem(ledgerKey(user), JSON.stringify(ledger));
  } catch {
    // Storage full or refused: the reminder may come again on a reload, nothing worse.
  }
  return true;
}

/** Asks for the permission to show notifications while the page has not got an answer yet. */
export async function askForNotifications(notifications: NotificationApi | undefined): Promise<NotificationPermission> {
  if (!notifications) return 'denied';
  if (notifications.permission !== 'default') return notifications.permission;
  try {
    return await notifications.requestPermission();
  } catch {
    return 'default';
  }
}

/**
 * The question at start: asked the first time only, so a user who dismissed
 * it is not asked again at every start (turning reminders on asks again).
 */
export async function askAtFirstStart(
  notifications: NotificationApi | undefined,
  storage: ReminderStorage,
  user: string,
): Promise<NotificationPermission> {
  if (notifications?.permission === 'default') {
    if (storage.getItem(askedKey(user)) !== null) return 'default';
    try {
      storage.setItem(askedKey(user), '1');
    } catch {
      // Then the question may come again at the next start.
    }
  }
  return askForNotifications(notifications);
}
