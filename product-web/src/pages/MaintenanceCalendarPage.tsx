import { useMemo } from 'react';
import { Calendar, dateFnsLocalizer } from 'react-big-calendar';
import { format, getDay, parse, startOfWeek } from 'date-fns';
import { enGB } from 'date-fns/locale';
import 'react-big-calendar/lib/css/react-big-calendar.css';

export default function MaintenanceCalendarPage() {
  const localizer = useMemo(
    () => dateFnsLocalizer({ format, parse, startOfWeek, getDay, locales: { 'en-GB': enGB } }),
    [],
  );
  return (
    <div className="h-full overflow-y-auto bg-slate-50 p-4 md:p-8">
      <h1 className="mb-4 text-2xl font-semibold text-slate-900">Maintenance Calendar</h1>
      <div className="h-[70vh] rounded-xl bg-white p-3">
        <Calendar localizer={localizer} events={[]} culture="en-GB" />
      </div>
    </div>
  );
}
