import { describeFailure } from '../../core/api/failures';
import type { SyncHealth, SyncHealthStatus, SyncRunStatus } from '../../core/api/records';
import { conflictsText, defaultRunMessage } from '../../core/api/sync';
import type { NoticeValue } from '../../components/Notice';

const CLOUD_READY: SyncHealthStatus = 'cloud_ready';
/** Health states in which there is nothing to run: no cloud set up, or an account of this computer only. */
const CANNOT_SYNC = new Set<SyncHealthStatus>(['not_configured', 'local_account', 'cloud_service']);
const UNREACHABLE =
  'The cloud service cannot be reached right now. Your changes are kept on this computer and sync when it is back.';

/** The notice after a run that ended: conflicts and records that could not be taken are said, not hidden. */
export function syncRunNotice(run: Partial<SyncRunStatus> | null | undefined): NoticeValue {
  const answer = run ?? {};
  const conflicts = Number(answer.conflicts_count ?? 0);
  if (answer.status === 'completed_with_errors') {
    return { kind: 'warning', text: answer.message || defaultRunMessage(answer) };
  }
  if (conflicts > 0) return { kind: 'warning', text: conflictsText(conflicts) };
  return { kind: 'success', text: defaultRunMessage(answer) };
}

/** "Failed to run sync." with the service's reason. */
export function syncFailureNotice(failure: unknown): NoticeValue {
  return { kind: 'error', text: `Failed to run sync. ${describeFailure(failure)}` };
}

export interface CloudStatusView {
  /** The status line, "Cloud Status: …". */
  text: string;
  ready: boolean;
  /** Whether "Run Sync" can do anything in this state. */
  canRun: boolean;
}

/**
 * The cloud's status as the settings page shows it: the local server's answer,
 * except that it never says connected while the sidebar says offline (the
 * answer may be older than the last probe).
 */
export function cloudStatusView(health: SyncHealth, networkAvailable: boolean): CloudStatusView {
  const canRun = !CANNOT_SYNC.has(health.status);
  if (health.status === CLOUD_READY && !networkAvailable) {
    return { text: `Cloud Status: ${UNREACHABLE}`, ready: false, canRun };
  }
  return { text: `Cloud Status: ${health.message}`, ready: health.status === CLOUD_READY, canRun };
}
