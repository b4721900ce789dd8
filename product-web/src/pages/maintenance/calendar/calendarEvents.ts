import type { MaintenanceCalendarEvent, MaintenanceStatus, RecordId } from '../../../data/maintenance';
import { parseWireDate } from '../../../core/format/dates';

/** One task on the calendar, its dates read as instants (date-only texts as local days). */
export interface CalendarTaskEvent {
  id: RecordId;
  sync_id?: string;
  title: string;
  start: Date;
  end: Date;
  allDay: boolean;
  status?: MaintenanceStatus;
}

/** Null for an event whose dates cannot be read; it cannot be placed. */
export function toCalendarEvent(event: MaintenanceCalendarEvent): CalendarTaskEvent | null {
  const start = parseWireDate(event.start);
  const end = parseWireDate(event.end) ?? start;
  if (!start || !end) return null;
  return {
    id: event.id,
    sync_id: event.sync_id || undefined,
    title: event.title,
    start,
    end,
    allDay: Boolean(event.allDay),
    status: event.status,
  };
}
