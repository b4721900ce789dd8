import { Wrench } from 'lucide-react';
import { RecordCountPage } from '../components/RecordCountPage';
import { getMaintenanceTasks } from '../data/maintenance';

export default function MaintenancePage() {
  return <RecordCountPage title="Maintenance" icon={Wrench} load={getMaintenanceTasks} logPrefix="Failed to load maintenance tasks:" noun="task" />;
}
