import { NotebookPen } from 'lucide-react';
import { RecordCountPage } from '../components/RecordCountPage';
import { listServiceLogs } from '../data/serviceLogs';

export default function ServiceLogsPage() {
  return <RecordCountPage title="Service Logs" icon={NotebookPen} load={listServiceLogs} logPrefix="Failed to load service logs:" noun="service log" />;
}
