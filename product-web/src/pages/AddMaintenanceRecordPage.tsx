import { FilePlus2 } from 'lucide-react';
import { RecordCountPage } from '../components/RecordCountPage';
import { getMaintenanceHistory } from '../data/maintenance';

export default function AddMaintenanceRecordPage() {
  return (
    <RecordCountPage
      title="Add Maintenance Record"
      icon={FilePlus2}
      load={getMaintenanceHistory}
      logPrefix="Failed to load maintenance history:"
      noun="record"
    />
  );
}
