import type { OfflinePullOutcome, OfflinePullProgress } from '../../api/offlinePull';
import type { OfflinePullResult } from '../../api/records';

/** `unavailable`: no cloud service is set up, so there is nothing to pull. */
export type OfflineSyncState = 'idle' | 'syncing' | 'done' | 'error' | 'unavailable';

const ERROR_PREVIEW_LENGTH = 48;
const RESUMES = 'The next pull resumes where this one stopped.';

export interface OfflineSyncLabels {
  main: string;
  detail: string;
  /** A third line, when there is more to say (what an interrupted pull left). */
  note?: string;
}

/** Megabytes the way the settings page writes sizes: one decimal, none when whole. */
export function formatMegabytes(bytes: number): string {
  const tenths = Math.round((Math.max(0, bytes) / (1024 * 1024)) * 10);
  return `${tenths % 10 === 0 ? tenths / 10 : (tenths / 10).toFixed(1)} MB`;
}

/** "12 of 201 manuals, 48 MB of 210 MB" while documents arrive. */
export function progressText(progress: OfflinePullProgress | null | undefined): string {
  if (progress?.phase === 'records') return 'Bringing records, logs, chats and settings…';
  const total = progress?.total ?? 0;
  if (!progress?.running || total <= 0) return 'Downloading documents…';
  const manuals = `${progress.done ?? 0} of ${total} ${total === 1 ? 'manual' : 'manuals'}`;
  const totalBytes = progress.total_bytes ?? 0;
  if (totalBytes <= 0) return manuals;
  return `${manuals}, ${formatMegabytes(progress.bytes_done ?? 0)} of ${formatMegabytes(totalBytes)}`;
}

function interruptedLabels(result: OfflinePullOutcome): OfflineSyncLabels {
  const missing = result.missing ?? 0;
  const total = result.total ?? 0;
  const detail =
    missing > 0
      ? `${missing} of ${total} ${total === 1 ? 'manual is' : 'manuals are'} not here yet`
      : 'Records, logs and chats are not all here yet';
  return { main: 'Sync interrupted', detail, note: RESUMES };
}

export function offlineSyncLabels(
  state: OfflineSyncState,
  result: OfflinePullOutcome | null,
  progress?: OfflinePullProgress | null,
): OfflineSyncLabels {
  switch (state) {
    case 'syncing':
      return { main: 'Syncing…', detail: progressText(progress) };
    case 'done': {
      const synced = result?.total_synced ?? 0;
      const skipped = result?.total_skipped ?? 0;
      return {
        main: synced > 0 ? `Synced ${synced} ${synced === 1 ? 'doc' : 'docs'}` : 'Already up to date',
        detail: skipped > 0 ? `${skipped} already local` : 'Download docs for offline AI',
      };
    }
    case 'error': {
      if (result?.interrupted) return interruptedLabels(result);
      const first = result?.errors?.[0];
      return { main: 'Sync had errors', detail: first ? first.slice(0, ERROR_PREVIEW_LENGTH) : 'Download docs for offline AI' };
    }
    case 'unavailable':
      return { main: 'Sync for offline use', detail: 'No cloud service is set up' };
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
