import { useCallback, useEffect, useRef, useState } from 'react';
import { isRecordChanged } from '../../../core/api/ApiClient';
import { describeFailure } from '../../../core/api/failures';
import { useConnectivitySwitch } from '../../../core/settings/useConnectivitySwitch';
import { toLocalDateKey } from '../../../core/format/dates';
import type { NoticeValue } from '../../../components/Notice';
import { getMaintenanceCalendar, rescheduleMaintenanceTask } from '../../../data/maintenance';
import { toCalendarEvent, type CalendarTaskEvent } from './calendarEvents';

/**
 * The calendar's events. Only the newest load may fill the calendar: a load
 * that a newer one (or leaving the screen) has abandoned runs to its end but
 * its answer is dropped.
 */
export function useCalendarEvents() {
  const [events, setEvents] = useState<CalendarTaskEvent[]>([]);
  const [notice, setNotice] = useState<NoticeValue | null>(null);
  const currentLoad = useRef(0);

  const load = useCallback(async () => {
    currentLoad.current += 1;
    const thisLoad = currentLoad.current;
    try {
      const answer = await getMaintenanceCalendar();
      if (thisLoad !== currentLoad.current) return;
      setEvents(answer.map(toCalendarEvent).filter((event): event is CalendarTaskEvent => event !== null));
    } catch (failure) {
      if (thisLoad !== currentLoad.current) return;
      console.error('Failed to fetch calendar tasks:', failure);
      setNotice({ kind: 'error', text: `Could not load the calendar. ${describeFailure(failure)}` });
    }
  }, []);

  useEffect(() => {
    void load();
    return () => {
      // Leaving the screen abandons whatever load is still running.
      currentLoad.current += 1;
    };
  }, [load]);
  useConnectivitySwitch(() => void load());

  /** Moves a task to the local calendar day of `start`, then shows the reloaded calendar. */
  const reschedule = useCallback(
    async (event: CalendarTaskEvent, start: Date) => {
      const { title } = event;
      const newDate = toLocalDateKey(start);
      try {
        await rescheduleMaintenanceTask(event, newDate);
      } catch (failure) {
        console.error('Failed to reschedule task:', failure);
        setNotice({ kind: 'error', text: `Could not move "${title}". ${describeFailure(failure)}` });
        if (isRecordChanged(failure)) await load();
        return;
      }
      setNotice(null);
      await load();
    },
    [load],
  );

  return { events, notice, reschedule };
}
