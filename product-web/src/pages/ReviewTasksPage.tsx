import { ClipboardCheck } from 'lucide-react';
import { RecordCountPage } from '../components/RecordCountPage';
import { getMaintenanceDrafts } from '../data/maintenance';

export default function ReviewTasksPage() {
  return <RecordCountPage title="Review Draft Tasks" icon={ClipboardCheck} load={getMaintenanceDrafts} logPrefix="Failed to load draft tasks:" noun="draft task" />;
}
