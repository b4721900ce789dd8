import PageShell from '../components/PageShell';
import { ChecklistScreen } from './maintenance/checklist/ChecklistScreen';
import { MaintenanceNav } from '../components/MaintenanceNav';

export default function MaintenanceChecklistPage() {
  return (
    <PageShell>
      <MaintenanceNav />
      <ChecklistScreen />
    </PageShell>
  );
}
