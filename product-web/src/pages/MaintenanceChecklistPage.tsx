import { ListChecks } from 'lucide-react';
import { RecordCountPage } from '../components/RecordCountPage';
import { getMaintenanceTasks } from '../data/maintenance';

export default function MaintenanceChecklistPage() {
  return <RecordCountPage title="Maintenance Checklist" icon={ListChecks} load={getMaintenanceTasks} logPrefix="Failed to load maintenance tasks:" noun="task" />;
}
