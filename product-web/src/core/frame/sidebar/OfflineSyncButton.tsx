import { useEffect, useState, type JSX } from 'react';
import { AlertTriangle, CheckCircle2, CloudOff, Download, Loader2 } from 'lucide-react';
import {
  pullDocumentsForOffline,
  readOfflinePullProgress,
  type OfflinePullOutcome,
  type OfflinePullProgress,
} from '../../api/offlinePull';
import { hasCloudApi } from '../../settings/endpoints';
import { failedPull, offlineSyncLabels, type OfflineSyncState } from './offlineSyncLabels';

const ICONS = {
  idle: <Download className="h-4 w-4 text-slate-400" aria-hidden="true" />,
  syncing: <Loader2 className="h-4 w-4 animate-spin text-slate-300" aria-hidden="true" />,
  done: <CheckCircle2 className="h-4 w-4 text-emerald-400" aria-hidden="true" />,
  error: <AlertTriangle className="h-4 w-4 text-amber-400" aria-hidden="true" />,
  unavailable: <CloudOff className="h-4 w-4 text-slate-500" aria-hidden="true" />,
} satisfies Record<OfflineSyncState, JSX.Element>;

/** How often the local server is asked how far the pull has come. */
const PROGRESS_POLL_MS = 700;

/** Polls the pull's progress while `active`; the last answer, or null. */
function usePullProgress(active: boolean): OfflinePullProgress | null {
  const [progress, setProgress] = useState<OfflinePullProgress | null>(null);
  useEffect(() => {
    if (!active) return undefined;
    let live = true;
    setProgress(null);
    const poll = async () => {
      const answer = await readOfflinePullProgress();
      // An answer about the last pull, before this one started, is not shown.
      if (live && answer?.running) setProgress(answer);
    };
    const timer = setInterval(() => void poll(), PROGRESS_POLL_MS);
    void poll();
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [active]);
  return progress;
}

/**
 * Has the local API server bring what the assistant and the pages need
 * offline: the documents, then the records, logs, chats and settings.
 */
export function OfflineSyncButton() {
  const configured = hasCloudApi();
  const [state, setState] = useState<OfflineSyncState>(configured ? 'idle' : 'unavailable');
  const [result, setResult] = useState<OfflinePullOutcome | null>(null);
  const progress = usePullProgress(state === 'syncing');
  const labels = offlineSyncLabels(state, result, progress);

  const pull = async () => {
    setState('syncing');
    setResult(null);
    try {
      const answer = await pullDocumentsForOffline();
      setResult(answer);
      setState(answer.total_errors > 0 || answer.interrupted ? 'error' : 'done');
    } catch (failure) {
      setResult(failedPull(failure));
      setState('error');
    }
  };

  return (
    <button
      type="button"
      title={result?.message ?? 'Download your documents locally so AI works without internet'}
      disabled={state === 'syncing' || state === 'unavailable'}
      onClick={() => void pull()}
      data-testid="offline-sync"
      className={`flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-slate-300 hover:bg-white/5 ${
        state === 'syncing' ? 'disabled:cursor-wait' : 'disabled:cursor-default'
      }`}
    >
      {ICONS[state]}
      <span className="min-w-0 flex-1" aria-live="polite">
        <span className="block text-sm font-medium">{labels.main}</span>
        <span className="block truncate text-xs text-slate-500">{labels.detail}</span>
        {labels.note && <span className="block text-xs text-slate-500">{labels.note}</span>}
      </span>
    </button>
  );
}
