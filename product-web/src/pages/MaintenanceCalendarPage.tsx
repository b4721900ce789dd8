import PageShell from '../components/PageShell';
import { CalendarScreen } from './maintenance/calendar/CalendarScreen';
import { MaintenanceNav } from '../components/MaintenanceNav';

export default function MaintenanceCalendarPage() {
  return (
    <PageShell>
      <MaintenanceNav />
      <CalendarScreen />
    </PageShell>
  );
}
