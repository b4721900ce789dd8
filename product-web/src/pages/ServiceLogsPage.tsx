import { useEffect, useState } from 'react';
import { Link } from 'react-router';
import { Plus } from 'lucide-react';
import { Notice, type NoticeValue } from '../components/Notice';
import PageShell from '../components/PageShell';
import { describeFailure } from '../core/api/failures';
import type { ServiceLog } from '../core/api/records';
import { PATHS, serviceLogPath } from '../core/frame/paths';
import { useConnectivitySwitch } from '../core/settings/useConnectivitySwitch';
import { getServiceLogs } from '../data/serviceLogs';
import { MaintenanceNav } from '../components/MaintenanceNav';
import { serviceLogDate } from './servicelogs/serviceLogDate';

/** Short notes of work done, one card each. */
export default function ServiceLogsPage() {
  const [logs, setLogs] = useState<ServiceLog[] | null>(null);
  const [notice, setNotice] = useState<NoticeValue | null>(null);
  // Bumped when the active service switches: its logs are other ones, under other ids.
  const [loadRound, setLoadRound] = useState(0);
  useConnectivitySwitch(() => setLoadRound((round) => round + 1));

  useEffect(() => {
    let live = true;
    getServiceLogs()
      .then((answer) => {
        if (!live) return;
        setLogs(answer);
        setNotice(null);
      })
      .catch((failure: unknown) => {
        console.error('Failed to fetch service logs:', failure);
        if (live) setNotice({ kind: 'error', text: `Could not load the service logs. ${describeFailure(failure)}` });
      });
    return () => {
      live = false;
    };
  }, [loadRound]);

  return (
    <PageShell bodyClassName="space-y-6">
      <MaintenanceNav />
      <div className="flex flex-wrap items-center justify-between gap-3">
        <h1 className="text-2xl font-semibold text-slate-900">Service Logs</h1>
        <Link
          to={PATHS.serviceLogNew}
          className="inline-flex items-center gap-2 rounded-xl bg-teal-600 px-4 py-2 text-sm font-semibold text-white shadow-sm hover:bg-teal-700"
        >
          <Plus className="h-4 w-4" aria-hidden="true" />
          New Service Log
        </Link>
      </div>
      {notice && <Notice notice={notice} />}
      {logs?.length === 0 && (
        <p className="rounded-2xl border border-dashed border-slate-300 bg-white p-8 text-center text-sm text-slate-500">
          No service logs yet. Note the work done on the vessel with New Service Log.
        </p>
      )}
      <ul className="grid gap-4 md:grid-cols-2 lg:grid-cols-3">
        {(logs ?? []).map((log) => (
          <li key={String(log.id)} className="flex flex-col rounded-2xl border border-slate-200 bg-white p-5 shadow-sm">
            <h2 className="break-words text-lg font-semibold text-slate-900">{log.system}</h2>
            <p className="text-sm text-slate-600">{log.technician}</p>
            <p className="mb-4 text-sm text-slate-500">{serviceLogDate(log.date, 'Date not recorded')}</p>
            <Link to={serviceLogPath(log.id)} className="mt-auto text-sm font-semibold text-teal-700 hover:text-teal-900">
              View Details
            </Link>
          </li>
        ))}
      </ul>
    </PageShell>
  );
}
