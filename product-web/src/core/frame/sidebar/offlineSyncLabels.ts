import type { OfflinePullResult } from '../../api/records';

export type OfflineSyncState = 'idle' | 'syncing' | 'done' | 'error';

const ERROR_PREVIEW_LENGTH = 48;

export interface OfflineSyncLabels {
  main: string;
  detail: string;
}

export function offlineSyncLabels(state: OfflineSyncState, result: OfflinePullResult | null): OfflineSyncLabels {
  switch (state) {
    case 'syncing':
      return { main: 'Syncing…', detail: 'Downloading documents…' };
    case 'done': {
      const synced = result?.total_synced ?? 0;
      const skipped = result?.total_skipped ?? 0;
      return {
        main: synced > 0 ? `Synced ${synced} ${synced === 1 ? 'doc' : 'docs'}` : 'Already up to date',
        detail: skipped > 0 ? `${skipped} already local` : 'Download docs for offline AI',
      };
    }
    case 'error': {
      const first = result?.errors?.[0];
      return { main: 'Sync had errors', detail: first ? first.slice(0, ERROR_PREVIEW_LENGTH) : 'Download docs for offline AI' };
    }
    case 'idle':
      return { main: 'Sync for offline use', detail: 'Download docs for offline AI' };
  }
}

/** A failure as "TypeName: message", the way the control reports it. */
export function describeFailure(failure: unknown): string {
  if (failure instanceof Error) return `${failure.name}: ${failure.message}`;
  return `${typeof failure}: ${String(failure)}`;
}

/** The result recorded when the pull itself failed. */
export function failedPull(failure: unknown): OfflinePullResult {
  return { total_synced: 0, total_skipped: 0, total_errors: 1, errors: [describeFailure(failure)] };
}
