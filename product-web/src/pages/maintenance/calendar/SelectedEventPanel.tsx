import { useState } from 'react';
import { CalendarClock, X } from 'lucide-react';
import { formatShortDate, parseWireDate, toLocalDateKey } from '../../../core/format/dates';
import type { CalendarTaskEvent } from './calendarEvents';

interface SelectedEventPanelProps {
  event: CalendarTaskEvent;
  onReschedule: (start: Date) => void;
  onClose: () => void;
}

/** The clicked task, with a date field that moves it without dragging (keyboard users, small screens). */
export function SelectedEventPanel({ event, onReschedule, onClose }: SelectedEventPanelProps) {
  const [newDate, setNewDate] = useState(toLocalDateKey(event.start));
  const target = parseWireDate(newDate);
  return (
    <section
      aria-label="Selected task"
      className="flex flex-col gap-3 rounded-xl border border-slate-200 bg-white px-4 py-3 text-sm shadow-sm sm:flex-row sm:items-end sm:justify-between"
    >
      <div className="min-w-0">
        <p className="font-semibold text-slate-900">{event.title}</p>
        <p className="text-slate-500">Due {formatShortDate(event.start)}. Drag it on the calendar, or pick a new date.</p>
      </div>
      <form
        className="flex flex-wrap items-end gap-2"
        onSubmit={(submit) => {
          submit.preventDefault();
          if (target) onReschedule(target);
        }}
      >
        <label className="flex flex-col gap-1 text-xs font-semibold text-slate-600">
          New due date
          <input
            type="date"
            required
            value={newDate}
            onChange={(change) => setNewDate(change.target.value)}
            className="rounded-lg border border-slate-300 px-2 py-1 text-sm text-slate-900"
          />
        </label>
        <button
          type="submit"
          disabled={!target}
          className="inline-flex items-center gap-1 rounded-lg bg-teal-600 px-3 py-1.5 font-semibold text-white hover:bg-teal-700 disabled:bg-slate-300"
        >
          <CalendarClock className="h-4 w-4" aria-hidden="true" />
          Reschedule
        </button>
        <button type="button" aria-label="Close" onClick={onClose} className="rounded-lg p-1.5 text-slate-400 hover:bg-slate-100">
          <X className="h-4 w-4" aria-hidden="true" />
        </button>
      </form>
    </section>
  );
}
