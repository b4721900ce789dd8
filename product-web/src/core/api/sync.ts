import { apiClient } from './ApiClient';
import type { SyncRunStatus } from './records';

const DEFAULT_SYNC_MESSAGE = 'Sync completed successfully.';

/** Exactly the twelve fields of a sync run, with a default message. */
export function normaliseSyncRun(answer: Partial<SyncRunStatus>): SyncRunStatus {
  return {
    status: answer.status as string,
    message: answer.message ? answer.message : DEFAULT_SYNC_MESSAGE,
    provider: answer.provider as string,
    synced_at: answer.synced_at,
    files_count: answer.files_count as number,
    invoices_count: answer.invoices_count as number,
    transfer_mode: answer.transfer_mode as string,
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
