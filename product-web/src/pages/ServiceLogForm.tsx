import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useNavigate, useParams } from 'react-router';
import { Notice, type NoticeValue } from '../components/Notice';
import PageShell from '../components/PageShell';
import { isRecordChanged } from '../core/api/ApiClient';
import { ActionKeys } from '../core/api/actionKeys';
import { describeFailure } from '../core/api/failures';
import { findBySyncId } from '../core/api/reidentify';
import type { NewServiceLog, ServiceLog } from '../core/api/records';
import { PATHS, serviceLogEditPath } from '../core/frame/paths';
import { keptEditText, serviceName } from '../core/settings/switchNotices';
import { useConnectivitySwitch } from '../core/settings/useConnectivitySwitch';
import { createServiceLog, getServiceLog, getServiceLogs, updateServiceLog } from '../data/serviceLogs';
import { BackToServiceLogs } from './servicelogs/BackLink';

type FormValues = NewServiceLog | ServiceLog;
type TextField = 'system' | 'technician' | 'details';

/** The service refuses a log without these; the form says so before sending. */
const REQUIRED: readonly TextField[] = ['system', 'details'];
const REQUIRED_TEXT = 'A service log needs at least a system and details.';

const missingFields = (values: FormValues): TextField[] => REQUIRED.filter((name) => (values[name] ?? '').trim() === '');

const FIELD =
  'w-full rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm text-slate-900 focus:border-teal-500 focus:outline-none focus:ring-2 focus:ring-teal-500/30';

/** Where a save of the edited log goes: its id at the active service, its sync_id, or nowhere (not there). */
type SaveTarget = { id: string; sync_id?: string } | 'missing';

/** A log as the service holds it, with the text the user typed in its place. */
const withTyped = (log: ServiceLog, typed: FormValues): ServiceLog => ({
  ...log,
  system: typed.system,
  technician: typed.technician,
  details: typed.details,
});

/**
 * Creates a log, or edits one: the loaded record travels back whole, its id and date included.
 * When the active service switches, what the user typed stays on screen with a warning and is
 * not saved; an edited log is looked up again by its sync_id, so the next save reaches the same
 * log at the new service, or is refused when that service does not hold it.
 */
export default function ServiceLogForm() {
  const { id } = useParams();
  const navigate = useNavigate();
  const [values, setValues] = useState<FormValues>({ system: '', technician: '', details: '' });
  const [notice, setNotice] = useState<NoticeValue | null>(null);
  const [saving, setSaving] = useState(false);
  // Decides before React has drawn Save disabled: a double click saves once.
  const sending = useRef(false);
  const createKeys = useRef(new ActionKeys());
  const [invalid, setInvalid] = useState<TextField[]>([]);
  const [target, setTarget] = useState<SaveTarget | null>(null);
  const [resolving, setResolving] = useState(false);
  // Bumped to load the log again, from the service now active.
  const [loadRound, setLoadRound] = useState(0);
  const edited = useRef(false);
  // The id under which the form already holds the log: the address follows a re-identified log without reloading it.
  const heldId = useRef<string | null>(null);

  useEffect(() => {
    if (!id || heldId.current === id) return;
    let live = true;
    getServiceLog(id)
      .then((answer) => {
        if (!live) return;
        heldId.current = id;
        setTarget({ id, sync_id: answer.sync_id });
        setValues((current) => (edited.current ? withTyped(answer, current) : answer));
      })
      .catch((failure: unknown) => {
        console.error('Failed to fetch service log:', failure);
        if (live) setNotice({ kind: 'error', text: `Could not load this service log. ${describeFailure(failure)}` });
      });
    return () => {
      live = false;
    };
  }, [id, loadRound]);

  /** Finds the edited log at the active service by its sync_id; the answer is what to tell the user. */
  const reidentify = async (syncId: string | undefined): Promise<'found' | 'missing' | 'unknown'> => {
    setResolving(true);
    try {
      const found = findBySyncId(await getServiceLogs(), syncId);
      if (!found) {
        setTarget('missing');
        return 'missing';
      }
      const foundId = String(found.id);
      setTarget({ id: foundId, sync_id: found.sync_id });
      // The body names the log too: the user's text on the log as this service holds it.
      setValues((current) => (edited.current ? withTyped(found, current) : found));
      heldId.current = foundId;
      if (foundId !== id) navigate(serviceLogEditPath(foundId), { replace: true });
      return 'found';
    } catch (failure) {
      console.error('Failed to fetch service logs:', failure);
      setTarget('missing');
      return 'unknown';
    } finally {
      setResolving(false);
    }
  };

  const heldSyncId = (): string | undefined =>
    target !== null && target !== 'missing' ? target.sync_id : typeof values.sync_id === 'string' ? values.sync_id : undefined;

  useConnectivitySwitch(({ to }) => {
    const kept = edited.current ? keptEditText(to) : null;
    const warn = (...sentences: (string | null)[]) =>
      setNotice({ kind: 'warning', text: sentences.filter((sentence) => sentence !== null).join(' ') });
    if (!id || target === null) {
      if (id) {
        // Not loaded yet: a late answer of the old service is dropped and the log is read here.
        heldId.current = null;
        setLoadRound((round) => round + 1);
      }
      if (kept) warn(kept);
      return;
    }
    void reidentify(heldSyncId()).then((outcome) => {
      const where = serviceName(to);
      if (outcome === 'found') {
        if (kept) warn(kept);
        else setNotice(null);
      } else if (outcome === 'missing') {
        warn(kept, `This service log is not on ${where}, so it cannot be saved there. Save again when the connection switches back or after the next sync.`);
      } else {
        warn(kept, `This service log could not be looked up on ${where}, so it cannot be saved there for now.`);
      }
    });
  });

  const set = (field: TextField, text: string) => {
    edited.current = true;
    if (invalid.includes(field) && text.trim() !== '') setInvalid((current) => current.filter((name) => name !== field));
    setValues((current) => ({ ...current, [field]: text }));
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (target === 'missing') return;
    const missing = missingFields(values);
    if (missing.length > 0) {
      // Nothing is sent and nothing typed is lost: the user fills in what is missing and saves again.
      setInvalid(missing);
      setNotice({ kind: 'error', text: REQUIRED_TEXT });
      return;
    }
    if (sending.current) return;
    sending.current = true;
    setInvalid([]);
    setSaving(true);
    try {
      if (id) await updateServiceLog(target ?? { id }, values);
      else await createServiceLog(values, createKeys.current.keyFor(values));
      navigate(PATHS.serviceLogs);
    } catch (failure) {
      console.error('Failed to save service log:', failure);
      setNotice({ kind: 'error', text: `Could not save the service log. ${describeFailure(failure)}` });
      setSaving(false);
      sending.current = false;
      // The log is another one under that id here: find it again, so that the next save reaches it.
      if (id && isRecordChanged(failure)) void reidentify(heldSyncId());
    }
  };

  const field = (name: TextField, label: string) => {
    const common = {
      id: `log-${name}`,
      value: values[name] ?? '',
      'aria-required': REQUIRED.includes(name),
      'aria-invalid': invalid.includes(name),
      className: FIELD,
    };
    return (
      <div>
        <label htmlFor={`log-${name}`} className="mb-1.5 block text-sm font-semibold text-slate-700">
          {label}
        </label>
        {name === 'details' ? (
          <textarea {...common} rows={6} onChange={(e) => set(name, e.target.value)} />
        ) : (
          <input {...common} type="text" onChange={(e) => set(name, e.target.value)} />
        )}
      </div>
    );
  };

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
          disabled={saving || resolving || target === 'missing'}
          className="rounded-xl bg-teal-600 px-5 py-2 text-sm font-semibold text-white hover:bg-teal-700 disabled:opacity-60"
        >
          Save
        </button>
      </form>
    </PageShell>
  );
}
