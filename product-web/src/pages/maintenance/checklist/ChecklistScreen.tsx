import { useMemo, useState } from 'react';
import { Link } from 'react-router';
import { Filter } from 'lucide-react';
import { ConfirmBanner } from '../../../components/ConfirmBanner';
import { Notice } from '../../../components/Notice';
import { PATHS } from '../../../core/frame/paths';
import { parseHoursField } from '../../../data/engineHours';
import { EngineHoursBox } from '../engineHours/EngineHoursBox';
import { useEngineHours } from '../engineHours/useEngineHours';
import { ChecklistTable } from './ChecklistTable';
import { useChecklist } from './useChecklist';

/** Shows only tasks whose equipment contains the filter text, in any case; an empty filter shows all. */
export function filterByEquipment<T extends { equipment?: string }>(tasks: readonly T[], filter: string): readonly T[] {
  if (filter === '') return tasks;
  const wanted = filter.toLowerCase();
  return tasks.filter((task) => task.equipment?.toLowerCase().includes(wanted) ?? false);
}

/** The confirmed tasks with their dates and due state, and a button to mark one done. */
/** `embedded`: inside the hub, under its title, so the screen's own title is a second-level heading. */
export function ChecklistScreen({ embedded = false }: { embedded?: boolean }) {
  const Heading = embedded ? 'h2' : 'h1';
  const checklist = useChecklist();
  const engineHours = useEngineHours();
  const [filter, setFilter] = useState('');
  // The meter reading given with a completion, as typed.
  const [completionHours, setCompletionHours] = useState('');
  const completionReading = parseHoursField(completionHours);
  const confirmCompletion = async () => {
    if (Number.isNaN(completionReading)) return;
    if ((await checklist.confirmCompletion(completionReading)) && completionReading !== undefined) await engineHours.reload();
  };
  // A new list, from a reload or a new filter, clears the table's sort.
  const shown = useMemo(() => filterByEquipment(checklist.tasks, filter), [checklist.tasks, filter]);
  const now = new Date();

  let emptyText: string | null = null;
  if (!checklist.loaded) emptyText = checklist.notice ? null : 'Loading tasks…';
  else if (checklist.tasks.length === 0) emptyText = 'No confirmed tasks yet. Accept a drafted task or add one from a manual.';
  else if (shown.length === 0) emptyText = 'No task matches this equipment.';

  return (
    <div className="space-y-4">
      <Heading className="text-xl font-semibold text-slate-900 md:text-2xl">Maintenance Checklist</Heading>
      {checklist.awaitingCompletion !== null && (
        <ConfirmBanner
          tone="success"
          question="Mark this maintenance task as complete?"
          onConfirm={() => void confirmCompletion()}
          onCancel={checklist.cancelCompletion}
          busy={checklist.completing}
        >
          <label className="flex items-center gap-2 font-normal">
            Engine hours (optional)
            <input
              id="complete-engine-hours"
              type="number"
              min={0}
              step="0.1"
              inputMode="decimal"
              value={completionHours}
              aria-invalid={Number.isNaN(completionReading)}
              onChange={(event) => setCompletionHours(event.target.value)}
              className="w-28 rounded-lg border border-slate-300 bg-white px-2 py-1 text-sm text-slate-900"
            />
          </label>
        </ConfirmBanner>
      )}
      {checklist.notice && (
        <Notice notice={checklist.notice}>
          {checklist.notice.kind === 'success' && (
            <>
              {' '}
              <Link to={PATHS.maintenanceHistory} className="underline">
                Open the history
              </Link>
            </>
          )}
        </Notice>
      )}
      <label className="flex flex-wrap items-center gap-2 text-sm font-medium text-slate-700">
        <Filter className="h-4 w-4 text-slate-500" aria-hidden="true" />
        Filter by Equipment:
        <input
          type="text"
          value={filter}
          placeholder="e.g., Main Engine"
          onChange={(event) => setFilter(event.target.value)}
          className="w-full max-w-xs rounded-lg border border-slate-300 bg-white px-3 py-1.5 text-sm text-slate-900 focus:border-teal-500 focus:outline-none focus:ring-2 focus:ring-teal-500/30 sm:w-64"
        />
      </label>
      <ChecklistTable
        tasks={shown}
        now={now}
        latestHours={engineHours.latest?.hours}
        emptyText={emptyText}
        onComplete={(task) => {
          setCompletionHours('');
          checklist.requestCompletion(task);
        }}
      />
      <EngineHoursBox
        latest={engineHours.latest}
        loadFailure={engineHours.loadFailure}
        onRecord={async (reading) => {
          await engineHours.record(reading);
          // A reading moves the dates of the tasks counted in hours.
          await checklist.reload();
        }}
      />
    </div>
  );
}
