import { RefreshCw, Settings } from 'lucide-react';
import { Notice } from '../components/Notice';
import PageShell from '../components/PageShell';
import type { SettingsPageProps } from '../core/frame/pageProps';
import { EnvironmentCard } from './settings/EnvironmentCard';
import { IntelligenceCard } from './settings/IntelligenceCard';
import { LocalStorageCard } from './settings/LocalStorageCard';
import { SavingIndicator } from './settings/SavingIndicator';
import { RemindersCard } from './settings/RemindersCard';
import { hasCloudToSync, NoCloudCard, SyncCard } from './settings/SyncCard';
import { hasCloudApi } from '../core/settings/endpoints';
import { useSettingsPage } from './settings/useSettingsPage';

/** The user's assistant, sync and reminder settings, local storage, environment facts and the history purge. */
export default function SettingsPage({ onSettingsChange, networkAvailable = true }: SettingsPageProps) {
  const page = useSettingsPage(onSettingsChange, networkAvailable);
  const { data, settings, notice } = page;

  if (!data || !settings) {
    return (
      <PageShell>
        <div className="flex min-h-[60vh] items-center justify-center">
          {notice ? (
            <Notice notice={notice} />
          ) : (
            <span role="status" aria-label="Loading settings">
              <RefreshCw className="h-12 w-12 animate-spin text-teal-600" aria-hidden="true" />
            </span>
          )}
        </div>
      </PageShell>
    );
  }

  return (
    <PageShell
      title="Application Settings"
      subtitle="Configure your AI experience and data management preferences."
      icon={Settings}
      iconClassName="bg-teal-600"
      bodyClassName="mx-auto max-w-[64rem]"
    >
      <div className="grid gap-6 lg:grid-cols-3">
        <div className="space-y-6 lg:col-span-2">
          {notice && <Notice notice={notice} />}
          <IntelligenceCard settings={settings} refusal={page.refusal} onChange={page.change} systemInfo={data.systemInfo} />
          {!hasCloudToSync(data.syncHealth, hasCloudApi()) ? (
            <NoCloudCard />
          ) : (
            <SyncCard
              autoSync={settings.auto_sync}
              onToggleAutoSync={() => page.change('auto_sync', !settings.auto_sync)}
              syncHealth={data.syncHealth}
              lastSync={data.lastSync}
              isSyncing={page.isSyncing}
              onRunSync={() => void page.runSync()}
              networkAvailable={networkAvailable}
            />
          )}
          <RemindersCard
            enabled={settings.maintenance_reminders !== false}
            onToggle={(enabled) => page.change('maintenance_reminders', enabled)}
          />
        </div>
        <div className="space-y-6">
          <LocalStorageCard
            storage={data.storage}
            isPurgeOpen={page.isPurgeOpen}
            onTogglePurge={page.togglePurge}
            onConfirmPurge={() => void page.confirmPurge()}
            onCancelPurge={page.closePurge}
          />
          <EnvironmentCard systemInfo={data.systemInfo} />
          {page.isSaving && <SavingIndicator />}
        </div>
      </div>
    </PageShell>
  );
}
