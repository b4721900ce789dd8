import { History } from 'lucide-react';
import { RecordCountPage } from '../components/RecordCountPage';
import { getMaintenanceHistory } from '../data/maintenance';

export default function MaintenanceHistoryPage() {
  return <RecordCountPage title="Maintenance History" icon={History} load={getMaintenanceHistory} logPrefix="Failed to load maintenance history:" noun="record" />;
}
