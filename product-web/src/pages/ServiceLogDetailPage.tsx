import { useEffect, useRef, useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { ConfirmDialog, RemovalText } from '../components/ConfirmDialog';
import { Notice, type NoticeValue } from '../components/Notice';
import PageShell from '../components/PageShell';
import { isRecordChanged } from '../core/api/ApiClient';
import { describeFailure } from '../core/api/failures';
import { findBySyncId } from '../core/api/reidentify';
import type { ServiceLog } from '../core/api/records';
import { PATHS, serviceLogEditPath, serviceLogPath } from '../core/frame/paths';
import { serviceName } from '../core/settings/switchNotices';
import { useConnectivitySwitch } from '../core/settings/useConnectivitySwitch';
import { deleteServiceLog, getServiceLog, getServiceLogs } from '../data/serviceLogs';
import { BackToServiceLogs } from './servicelogs/BackLink';
import { serviceLogDate } from './servicelogs/serviceLogDate';

function Line({ label, children }: { label: string; children: string }) {
  return (
    <div className="grid gap-1 py-2 sm:grid-cols-[8rem_1fr]">
      <dt className="font-semibold text-slate-500">{label}</dt>
      <dd className="whitespace-pre-wrap break-words text-slate-900">{children}</dd>
    </div>
  );
}


/** One log; deleting it asks first, as deleting a record or a document does. */
export default function ServiceLogDetailPage() {
  const { id = '' } = useParams();
  const navigate = useNavigate();
  const [log, setLog] = useState<ServiceLog | null>(null);
  const [notice, setNotice] = useState<NoticeValue | null>(null);
  const [confirming, setConfirming] = useState(false);
  // The log last shown, followed across switches even while the active service does not hold it.
  const followed = useRef<ServiceLog | null>(null);
  useEffect(() => {
    if (log) followed.current = log;
  }, [log]);

  useEffect(() => {
    let live = true;
    setLog(null);
    setNotice(null);
    getServiceLog(id)
      .then((answer) => live && setLog(answer))
      .catch((failure: unknown) => {
        console.error('Failed to fetch service log:', failure);
        if (live) setNotice({ kind: 'error', text: `Could not load this service log. ${describeFailure(failure)}` });
      });
    return () => {
      live = false;
    };
  }, [id]);

  /**
   * Shows the same log as the service now active holds it: its id there may
   * differ, and the shown id may name another log there.
   */
  const followLog = async (shown: ServiceLog, where: string) => {
    try {
      const found = findBySyncId(await getServiceLogs(), shown.sync_id);
      if (!found) {
        setLog(null);
        setNotice({ kind: 'warning', text: `This service log is not on ${where}.` });
      } else if (String(found.id) !== id) {
        navigate(serviceLogPath(found.id), { replace: true });
      } else {
        setNotice(null);
        setLog(found);
      }
    } catch (failure) {
      console.error('Failed to fetch service logs:', failure);
      setLog(null);
      setNotice({ kind: 'error', text: `Could not load this service log. ${describeFailure(failure)}` });
    }
  };

  useConnectivitySwitch(({ to }) => {
    if (followed.current) void followLog(followed.current, serviceName(to));
  });

  /** Runs from the confirmation dialog: a failure there keeps it open and says why. */
  const remove = async (shown: ServiceLog) => {
    try {
      await deleteServiceLog(shown);
    } catch (failure) {
      console.error('Failed to delete service log:', failure);
      if (!isRecordChanged(failure)) throw new Error(describeFailure(failure));
      // The id names another log at this service now: nothing to confirm any more.
      setConfirming(false);
      setNotice({ kind: 'error', text: `Could not delete this service log. ${describeFailure(failure)}` });
      setLog((current) => (current === shown ? null : current));
      return;
    }
    navigate(PATHS.serviceLogs);
  };

  return (
    <PageShell bodyClassName="mx-auto max-w-3xl space-y-4">
      <BackToServiceLogs />
      {notice && <Notice notice={notice} />}
      {!log && !notice && <p className="text-slate-500">Loading...</p>}
      {log && (
        <>
          <h1 className="text-2xl font-semibold text-slate-900">Service Log Details</h1>
          <section className="rounded-2xl border border-slate-200 bg-white p-5 shadow-sm">
            <dl className="divide-y divide-slate-100 text-sm">
              <Line label="System:">{log.system}</Line>
              <Line label="Technician:">{log.technician}</Line>
              <Line label="Date:">{serviceLogDate(log.date, 'Not recorded')}</Line>
              <Line label="Details:">{log.details}</Line>
            </dl>
            <div className="mt-5 flex gap-3">
              <button
                type="button"
                onClick={() => setConfirming(true)}
                className="rounded-xl bg-red-600 px-4 py-2 text-sm font-semibold text-white hover:bg-red-700"
              >
                Delete
              </button>
              <button
                type="button"
                onClick={() => navigate(serviceLogEditPath(id))}
                className="rounded-xl bg-blue-600 px-4 py-2 text-sm font-semibold text-white hover:bg-blue-700"
              >
                Edit
              </button>
            </div>
          </section>
          {confirming && (
            <ConfirmDialog
              title="Delete Service Log?"
              failureText="Could not delete the service log."
              onConfirm={() => remove(log)}
              onCancel={() => setConfirming(false)}
            >
              <RemovalText noun="service log" title={`${log.system} on ${serviceLogDate(log.date, 'an unrecorded date')}`} />
            </ConfirmDialog>
          )}
        </>
      )}
    </PageShell>
  );
}
