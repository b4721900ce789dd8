import { useState } from 'react';
import { Calendar, dateFnsLocalizer, type Formats, type View } from 'react-big-calendar';
import dragAndDropAddon, { type EventInteractionArgs } from 'react-big-calendar/lib/addons/dragAndDrop';
import { format, getDay, parse, startOfWeek } from 'date-fns';
import { enUS } from 'date-fns/locale';
import 'react-big-calendar/lib/css/react-big-calendar.css';
import 'react-big-calendar/lib/addons/dragAndDrop/styles.css';
import { Notice } from '../../../components/Notice';
import { useConnectivitySwitch } from '../../../core/settings/useConnectivitySwitch';
import { CALENDAR_COLOURS, calendarDueState } from '../dueStatus';
import { CalendarLegend } from './CalendarLegend';
import { NextDueLine } from './NextDueLine';
import type { CalendarTaskEvent } from './calendarEvents';
import { SelectedEventPanel } from './SelectedEventPanel';
import { useCalendarEvents } from './useCalendarEvents';
import { formatDateRange } from '../../../core/format/dates';

// US English labels and weeks that begin on Sunday.
const localizer = dateFnsLocalizer({
  format,
  parse,
  startOfWeek: (date: Date) => startOfWeek(date, { weekStartsOn: 0 }),
  getDay,
  locales: { 'en-US': enUS },
});

// The addon is CommonJS; the production bundle hands over its module object
// with the function one level down, the test runner the function itself.
const withDragAndDrop =
  (dragAndDropAddon as unknown as { default?: typeof dragAndDropAddon }).default ?? dragAndDropAddon;
// Ranges are written in the app's one date form, month as a word: a numeric
// "12/14/2026" reads as another day where dates are written day first.
const spelledRange = ({ start, end }: { start: Date; end: Date }) => formatDateRange(start, end);
const FORMATS: Formats = { agendaHeaderFormat: spelledRange };

const DragAndDropCalendar = withDragAndDrop<CalendarTaskEvent>(Calendar);
const VIEWS: View[] = ['month', 'week', 'day', 'agenda'];

const asDate = (value: string | Date) => (value instanceof Date ? value : new Date(value));

/** Confirmed tasks at their due dates; dragging or resizing one reschedules it. */
export function CalendarScreen({ embedded = false }: { embedded?: boolean }) {
  const Heading = embedded ? 'h2' : 'h1';
  const { events, notice, reschedule } = useCalendarEvents();
  const [selectedId, setSelectedId] = useState<CalendarTaskEvent['id'] | null>(null);
  // Another service numbers its tasks otherwise: the selection would name another task.
  useConnectivitySwitch(() => setSelectedId(null));
  const selected = events.find((event) => event.id === selectedId) ?? null;
  // Opens on the current month; "Show on calendar" moves it to a task far ahead.
  const [shownDate, setShownDate] = useState(() => new Date());

  // The calendar only draws the loaded list: a moved event stays put until the reload answers.
  const move = ({ event, start }: EventInteractionArgs<CalendarTaskEvent>) =>
    void reschedule(event, asDate(start));

  return (
    <div className="space-y-4">
      <div className="flex flex-col gap-2 sm:flex-row sm:items-end sm:justify-between">
        <Heading className="text-xl font-semibold text-slate-900 md:text-2xl">Maintenance Calendar</Heading>
        <CalendarLegend />
      </div>
      {notice && <Notice notice={notice} />}
      <NextDueLine events={events} now={new Date()} onShow={setShownDate} />
      {selected && (
        <SelectedEventPanel
          key={`${String(selected.id)}-${selected.start.getTime()}`}
          event={selected}
          onReschedule={(start) => void reschedule(selected, start)}
          onClose={() => setSelectedId(null)}
        />
      )}
      <div className="keelory-calendar h-[700px] select-none rounded-2xl border border-slate-200 bg-white p-3 shadow-sm">
        <DragAndDropCalendar
          localizer={localizer}
          culture="en-US"
          formats={FORMATS}
          events={events}
          views={VIEWS}
          defaultView="month"
          date={shownDate}
          onNavigate={setShownDate}
          startAccessor="start"
          endAccessor="end"
          allDayAccessor="allDay"
          titleAccessor="title"
          popup
          selectable
          resizable
          draggableAccessor={() => true}
          resizableAccessor={() => true}
          onSelectSlot={() => undefined}
          onSelectEvent={(event) => setSelectedId(event.id)}
          onEventDrop={move}
          onEventResize={move}
          eventPropGetter={(event) => ({
            style: {
              backgroundColor: CALENDAR_COLOURS[calendarDueState(event.start, event.end, new Date())],
              borderColor: 'transparent',
            },
          })}
        />
      </div>
    </div>
  );
}
