import { apiClient } from './ApiClient';
import type { SyncRunState, SyncRunStatus, TransferMode } from './records';

const DEFAULT_SYNC_MESSAGE = 'Sync completed successfully.';

/** "Sync completed with 2 conflicts: both versions were kept; the copies are marked "(conflicting copy)"." */
export function conflictsText(count: number): string {
  return `Sync completed with ${count} ${count === 1 ? 'conflict' : 'conflicts'}: both versions were kept; the copies are marked "(conflicting copy)".`;
}

/** What a run that ended says when the service gave no message: never "successfully" over conflicts. */
export function defaultRunMessage(answer: Partial<SyncRunStatus>): string {
  const conflicts = Number(answer.conflicts_count ?? 0);
  return conflicts > 0 ? conflictsText(conflicts) : DEFAULT_SYNC_MESSAGE;
}

/** Exactly the twelve fields of a sync run, with a default message. */
export function normaliseSyncRun(answer: Partial<SyncRunStatus>): SyncRunStatus {
  return {
    status: answer.status as SyncRunState,
    message: answer.message ? answer.message : defaultRunMessage(answer),
    provider: answer.provider as string,
    synced_at: answer.synced_at,
    files_count: answer.files_count as number,
    invoices_count: answer.invoices_count as number,
    transfer_mode: answer.transfer_mode as TransferMode,
    remote_root: answer.remote_root as string,
    pushed_count: answer.pushed_count as number,
    pulled_count: answer.pulled_count as number,
    conflicts_count: answer.conflicts_count as number,
    conflicts: answer.conflicts as unknown[],
  };
}

export async function runSyncAndReport(): Promise<SyncRunStatus> {
  return normaliseSyncRun(await apiClient.runSync());
}
