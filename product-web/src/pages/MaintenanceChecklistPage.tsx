import PageShell from '../components/PageShell';
import { ChecklistScreen } from './maintenance/checklist/ChecklistScreen';
import { MaintenanceNav } from './maintenance/MaintenanceNav';

export default function MaintenanceChecklistPage() {
  return (
    <PageShell>
      <MaintenanceNav />
      <ChecklistScreen />
    </PageShell>
  );
}
