import { useState, type JSX } from 'react';
import { AlertTriangle, CheckCircle2, Download, Loader2 } from 'lucide-react';
import { pullDocumentsForOffline } from '../../api/offlinePull';
import type { OfflinePullResult } from '../../api/records';
import { failedPull, offlineSyncLabels, type OfflineSyncState } from './offlineSyncLabels';

const ICONS = {
  idle: <Download className="h-4 w-4 text-slate-400" aria-hidden="true" />,
  syncing: <Loader2 className="h-4 w-4 animate-spin text-slate-300" aria-hidden="true" />,
  done: <CheckCircle2 className="h-4 w-4 text-emerald-400" aria-hidden="true" />,
  error: <AlertTriangle className="h-4 w-4 text-amber-400" aria-hidden="true" />,
} satisfies Record<OfflineSyncState, JSX.Element>;

/** Has the local API server download the user's documents so the assistant works offline. */
export function OfflineSyncButton() {
  const [state, setState] = useState<OfflineSyncState>('idle');
  const [result, setResult] = useState<OfflinePullResult | null>(null);
  const labels = offlineSyncLabels(state, result);

  const pull = async () => {
    setState('syncing');
    setResult(null);
    try {
      const answer = await pullDocumentsForOffline();
      setResult(answer);
      setState(answer.total_errors > 0 ? 'error' : 'done');
    } catch (failure) {
      setResult(failedPull(failure));
      setState('error');
    }
  };

  return (
    <button
      type="button"
      title="Download your documents locally so AI works without internet"
      disabled={state === 'syncing'}
      onClick={() => void pull()}
      className="flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-slate-300 hover:bg-white/5 disabled:cursor-wait"
    >
      {ICONS[state]}
      <span className="min-w-0 flex-1">
        <span className="block text-sm font-medium">{labels.main}</span>
        <span className="block truncate text-xs text-slate-500">{labels.detail}</span>
      </span>
    </button>
  );
}
