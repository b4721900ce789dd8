import { CircleCheck, Cloud, TriangleAlert } from 'lucide-react';
import type { SyncHealth, SyncRunStatus } from '../../core/api/records';
import { formatDateTime } from '../../core/format/dates';
import { SettingsCard } from './SettingsCard';
import { SwitchRow } from './Switch';
import { cloudStatusView } from './syncTexts';

interface SyncCardProps {
  autoSync: boolean;
  onToggleAutoSync: () => void;
  syncHealth: SyncHealth | null;
  lastSync: SyncRunStatus | null;
  isSyncing: boolean;
  onRunSync: () => void;
  /** The sidebar's Online/Offline: the status line never says otherwise. */
  networkAvailable?: boolean;
}

/** Said in place of the sync controls where no cloud service is set up. */
export const NO_CLOUD_TEXT =
  'No cloud service is set up, so everything is kept on this computer only. To sync with other computers, ' +
  'start Keelory with KEELORY_CLOUD_API_URL set to your cloud service and sign in with your cloud account (see Help).';

/** Whether there is a cloud to sync with: the local server says so; without its answer, the build does. */
export function hasCloudToSync(syncHealth: SyncHealth | null, builtWithCloud: boolean): boolean {
  return syncHealth ? syncHealth.status !== 'not_configured' : builtWithCloud;
}

export function NoCloudCard() {
  return (
    <SettingsCard title="Cloud Synchronization" icon={Cloud}>
      <p className="text-sm leading-6 text-slate-700" data-testid="no-cloud">
        {NO_CLOUD_TEXT}
      </p>
    </SettingsCard>
  );
}

export function SyncCard({
  autoSync,
  onToggleAutoSync,
  syncHealth,
  lastSync,
  isSyncing,
  onRunSync,
  networkAvailable = true,
}: SyncCardProps) {
  const status = syncHealth ? cloudStatusView(syncHealth, networkAvailable) : null;
  const ready = status?.ready ?? false;
  return (
    <SettingsCard title="Cloud Synchronization" icon={Cloud}>
      <SwitchRow
        label="Automatic Sync"
        description="Securely back up your documents and chats through the configured sync provider."
        checked={autoSync}
        onToggle={onToggleAutoSync}
        onColor="bg-blue-600"
      />
      {status && (
        <div className="mt-6 space-y-4 border-t border-slate-100 pt-5">
          <p className="flex items-center gap-2 text-sm text-slate-700" data-testid="cloud-status">
            {ready ? (
              <CircleCheck className="h-4 w-4 text-green-600" aria-hidden="true" />
            ) : (
              <TriangleAlert className="h-4 w-4 text-amber-500" aria-hidden="true" />
            )}
            {status.text}
          </p>
          <div className="flex flex-wrap items-center justify-between gap-4 rounded-xl bg-slate-50 p-4">
            <div>
              <p className="text-xs font-semibold uppercase tracking-wider text-slate-500">Last Sync</p>
              <p className="text-sm font-medium text-slate-900" data-testid="last-sync">
                {lastSync?.synced_at ? formatDateTime(new Date(lastSync.synced_at)) : 'No sync recorded yet'}
              </p>
              {lastSync?.message && lastSync.status !== 'never_run' && (
                <p className="text-xs text-slate-500" data-testid="last-sync-message">
                  {lastSync.message}
                </p>
              )}
            </div>
            <button
              type="button"
              onClick={onRunSync}
              disabled={isSyncing || !status.canRun}
              title={status.canRun ? undefined : syncHealth?.message}
              className="rounded-xl bg-blue-600 px-4 py-2 text-sm font-semibold text-white hover:bg-blue-700 disabled:cursor-not-allowed disabled:bg-slate-300 disabled:text-slate-600"
            >
              {isSyncing ? 'Syncing' : 'Run Sync'}
            </button>
          </div>
        </div>
      )}
    </SettingsCard>
  );
}
