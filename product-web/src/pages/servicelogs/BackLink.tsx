import { Link } from 'react-router';
import { ArrowLeft } from 'lucide-react';
import { PATHS } from '../../core/frame/paths';

export function BackToServiceLogs() {
  return (
    <Link to={PATHS.serviceLogs} className="inline-flex items-center gap-1 text-sm font-medium text-slate-500 hover:text-slate-900">
      <ArrowLeft className="h-4 w-4" aria-hidden="true" />
      All service logs
    </Link>
  );
}
