import { Info } from 'lucide-react';
import type { SystemInfo } from '../../core/api/records';
import { SettingsCard } from './SettingsCard';
import { ENVIRONMENT_ROWS } from './settingsValues';

export function EnvironmentCard({ systemInfo }: { systemInfo: SystemInfo | null }) {
  return (
    <SettingsCard title="Environment" icon={Info}>
      <dl className="space-y-3 text-sm">
        {ENVIRONMENT_ROWS.map(({ label, field, fallback }) => (
          <div key={field} className="flex items-baseline justify-between gap-4">
            <dt className="text-slate-500">{label}</dt>
            <dd className="min-w-0 text-right [overflow-wrap:anywhere] font-mono text-xs text-slate-900">{systemInfo?.[field] || fallback}</dd>
          </div>
        ))}
      </dl>
    </SettingsCard>
  );
}
