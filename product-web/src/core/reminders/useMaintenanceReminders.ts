import { useEffect, useRef } from 'react';
import { useMatch, useNavigate } from 'react-router';
import { apiClient } from '../api/ApiClient';
import type { UserSettings } from '../api/records';
import { PATHS } from '../frame/paths';
import { announceDueTasks, askAtFirstStart, pageNotifications } from './announce';
import type { ReminderTask } from './reminderRule';

/** Time from `now` to a minute past the next local midnight, when the next day's reminder is due. */
export function untilNextDay(now: Date): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 1);
  return Math.max(60_000, next.getTime() - now.getTime());
}

/** Engine-hours readings, where the service keeps them; none otherwise. */
async function engineHoursReadings(): Promise<unknown> {
  try {
    return await apiClient.get('/maintenance/engine-hours');
  } catch {
    return [];
  }
}

/**
 * Announces the maintenance due once the user is signed in and then at the
 * start of every day while the window is open. `settings` is null until
 * loaded, `user` undefined while nobody is signed in. The first start with
 * reminders on asks for the permission to notify (the desktop host grants it
 * to the application without asking the user); the settings page asks again
 * when the user turns reminders on. A document viewer window stays quiet.
 */
export function useMaintenanceReminders(settings: UserSettings | null, user: string | undefined) {
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const inViewer = useMatch(PATHS.documentViewer) !== null;
  const enabled = settings !== null && settings.maintenance_reminders !== false && !inViewer;

  useEffect(() => {
    const notifications = pageNotifications();
    if (!enabled || !user || !notifications) return;
    let ended = false;
    let timer: number | undefined;

    const check = async () => {
      const permission = await askAtFirstStart(notifications, window.localStorage, user);
      if (ended || permission !== 'granted') return;
      try {
        const [tasks, readings] = await Promise.all([
          apiClient.get<ReminderTask[]>('/maintenance/tasks'),
          engineHoursReadings(),
        ]);
        if (ended || !Array.isArray(tasks)) return;
        announceDueTasks({
          enabled: true,
          user,
          now: new Date(),
          tasks,
          readings,
          notifications,
          storage: window.localStorage,
          onOpen: () => {
            window.focus();
            navigateRef.current(PATHS.maintenanceChecklist);
          },
        });
      } catch (failure) {
        // A reminder is a courtesy: the checklist says the same when opened.
        console.warn('Maintenance reminder skipped:', failure);
      }
    };
    const scheduleNextDay = () => {
      timer = window.setTimeout(() => {
        void check().finally(() => {
          if (!ended) scheduleNextDay();
        });
      }, untilNextDay(new Date()));
    };

    void check();
    scheduleNextDay();
    return () => {
      ended = true;
      window.clearTimeout(timer);
    };
  }, [enabled, user]);
}
