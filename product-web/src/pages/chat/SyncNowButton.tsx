import { useState } from 'react';
import { RefreshCw } from 'lucide-react';
import { runSyncAndReport } from '../../core/api/sync';

/** Starts a sync run; the icon spins until it ends. A click during a run is ignored. */
export function SyncNowButton() {
  const [syncing, setSyncing] = useState(false);
  const runSync = async () => {
    if (syncing) return;
    setSyncing(true);
    try {
      await runSyncAndReport();
    } catch (failure) {
      console.error('Sync failed:', failure);
    } finally {
      setSyncing(false);
    }
  };
  return (
    <button
      type="button"
      aria-label="Sync now"
      title="Sync now"
      aria-busy={syncing}
      onClick={() => void runSync()}
      className="flex h-10 w-10 items-center justify-center rounded-xl border border-slate-200 bg-white text-slate-600 shadow-sm hover:border-slate-300 hover:text-slate-900"
    >
      <RefreshCw className={`h-4 w-4 ${syncing ? 'animate-spin' : ''}`} aria-hidden="true" />
    </button>
  );
}
