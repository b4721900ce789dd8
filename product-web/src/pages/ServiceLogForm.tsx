import { useEffect, useState, type FormEvent } from 'react';
import { useNavigate, useParams } from 'react-router';
import { Notice, type NoticeValue } from '../components/Notice';
import PageShell from '../components/PageShell';
import { describeFailure } from '../core/api/failures';
import type { NewServiceLog, ServiceLog } from '../core/api/records';
import { PATHS } from '../core/frame/paths';
import { createServiceLog, getServiceLog, updateServiceLog } from '../data/serviceLogs';
import { BackToServiceLogs } from './servicelogs/BackLink';

type FormValues = NewServiceLog | ServiceLog;
type TextField = 'system' | 'technician' | 'details';

const FIELD =
  'w-full rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm text-slate-900 focus:border-teal-500 focus:outline-none focus:ring-2 focus:ring-teal-500/30';

/** Creates a log, or edits one: the loaded record travels back whole, its id and date included. */
export default function ServiceLogForm() {
  const { id } = useParams();
  const navigate = useNavigate();
  const [values, setValues] = useState<FormValues>({ system: '', technician: '', details: '' });
  const [notice, setNotice] = useState<NoticeValue | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!id) return;
    let live = true;
    getServiceLog(id)
      .then((answer) => live && setValues(answer))
      .catch((failure: unknown) => {
        console.error('Failed to fetch service log:', failure);
        if (live) setNotice({ kind: 'error', text: `Could not load this service log. ${describeFailure(failure)}` });
      });
    return () => {
      live = false;
    };
  }, [id]);

  const set = (field: TextField, text: string) => setValues((current) => ({ ...current, [field]: text }));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setSaving(true);
    try {
      if (id) await updateServiceLog({ id, sync_id: typeof values.sync_id === 'string' ? values.sync_id : undefined }, values);
      else await createServiceLog(values);
      navigate(PATHS.serviceLogs);
    } catch (failure) {
      console.error('Failed to save service log:', failure);
      setNotice({ kind: 'error', text: `Could not save the service log. ${describeFailure(failure)}` });
      setSaving(false);
    }
  };

  const field = (name: TextField, label: string) => (
    <div>
      <label htmlFor={`log-${name}`} className="mb-1.5 block text-sm font-semibold text-slate-700">
        {label}
      </label>
      {name === 'details' ? (
        <textarea id={`log-${name}`} rows={6} value={values[name] ?? ''} onChange={(e) => set(name, e.target.value)} className={FIELD} />
      ) : (
        <input id={`log-${name}`} type="text" value={values[name] ?? ''} onChange={(e) => set(name, e.target.value)} className={FIELD} />
      )}
    </div>
  );

  return (
    <PageShell bodyClassName="mx-auto max-w-3xl space-y-4">
      <BackToServiceLogs />
      <h1 className="text-2xl font-semibold text-slate-900">{id ? 'Edit' : 'New'} Service Log</h1>
      {notice && <Notice notice={notice} />}
      <form onSubmit={(event) => void submit(event)} className="space-y-4 rounded-2xl border border-slate-200 bg-white p-5 shadow-sm">
        {field('system', 'System')}
        {field('technician', 'Technician')}
        {field('details', 'Details')}
        <button
          type="submit"
          disabled={saving}
          className="rounded-xl bg-teal-600 px-5 py-2 text-sm font-semibold text-white hover:bg-teal-700 disabled:opacity-60"
        >
          Save
        </button>
      </form>
    </PageShell>
  );
}
