import { useState } from 'react';
import PageShell from '../components/PageShell';
import { CalendarScreen } from './maintenance/calendar/CalendarScreen';
import { ChecklistScreen } from './maintenance/checklist/ChecklistScreen';
import { MaintenanceNav } from '../components/MaintenanceNav';

// Drafts are reviewed on their own page (Review Drafts), not repeated here.
const TABS = [
  { id: 'checklist', label: 'Checklist' },
  { id: 'calendar', label: 'Calendar' },
] as const;
type Tab = (typeof TABS)[number]['id'];

/** Checklist and calendar under one title; only the chosen tab exists, so each visit loads anew. */
export default function MaintenancePage() {
  const [tab, setTab] = useState<Tab>('checklist');
  return (
    <PageShell>
      <MaintenanceNav />
      <h1 className="mb-4 text-2xl font-semibold text-slate-900 md:text-3xl">Maintenance Management</h1>
      <div role="tablist" aria-label="Maintenance views" className="mb-6 flex gap-6 border-b border-slate-200">
        {TABS.map((candidate) => {
          const selected = candidate.id === tab;
          return (
            <button
              key={candidate.id}
              type="button"
              role="tab"
              id={`tab-${candidate.id}`}
              aria-selected={selected}
              aria-controls="maintenance-tab-panel"
              onClick={() => setTab(candidate.id)}
              className={`-mb-px border-b-2 px-1 pb-2 text-sm font-semibold transition-colors ${
                selected ? 'border-teal-700 text-teal-800' : 'border-transparent text-slate-500 hover:text-slate-800'
              }`}
            >
              {candidate.label}
            </button>
          );
        })}
      </div>
      <div role="tabpanel" id="maintenance-tab-panel" aria-labelledby={`tab-${tab}`}>
        {tab === 'checklist' && <ChecklistScreen embedded />}
        {tab === 'calendar' && <CalendarScreen embedded />}
      </div>
    </PageShell>
  );
}
