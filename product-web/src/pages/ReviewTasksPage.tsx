import PageShell from '../components/PageShell';
import { DraftTasksTable } from './maintenance/drafts/DraftTasksTable';
import { MaintenanceNav } from '../components/MaintenanceNav';

/** Drafted tasks read from the owner's manuals, to accept, correct or delete. */
export default function ReviewTasksPage() {
  return (
    <PageShell>
      <MaintenanceNav />
      <DraftTasksTable title="Review Draft Tasks" />
    </PageShell>
  );
}
