import { useEffect, useState } from 'react';
import { useParams } from 'react-router';
import { ErrorBox } from '../components/ErrorBox';
import { PageSpinner } from '../core/frame/Spinners';
import type { ServiceLog } from '../core/api/records';
import { loadServiceLog } from '../data/serviceLogs';

export default function ServiceLogDetailPage() {
  const { id = '' } = useParams();
  const [log, setLog] = useState<ServiceLog | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    loadServiceLog(id)
      .then(setLog)
      .catch((failure: unknown) => {
        console.error('Failed to load service log:', failure);
        setError(failure instanceof Error ? failure.message : String(failure));
      });
  }, [id]);
  return (
    <div className="h-full overflow-y-auto bg-slate-50 p-4 md:p-8">
      {error && <ErrorBox message={error} />}
      {!error && !log && <PageSpinner />}
      {log && (
        <article className="space-y-2">
          <h1 className="text-2xl font-semibold text-slate-900">{log.system}</h1>
          <p className="text-sm text-slate-500">{log.technician}</p>
          <p className="whitespace-pre-wrap text-slate-700">{log.details}</p>
        </article>
      )}
    </div>
  );
}
