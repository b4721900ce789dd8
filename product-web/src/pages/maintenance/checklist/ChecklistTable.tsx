import { Check } from 'lucide-react';
import { SortableTable, type SortableColumn } from '../../../components/table/SortableTable';
import { formatShortDate, parseWireDate } from '../../../core/format/dates';
import { dueHoursText } from '../../../data/engineHours';
import type { MaintenanceRecord } from '../../../data/maintenance';
import { CHECKLIST_ROW_CLASSES, dueStatusOf } from '../dueStatus';

/** The checklist's fixed long date, or "N/A". */
export function checklistDate(text: string | undefined): string {
  const date = parseWireDate(text);
  return date ? formatShortDate(date) : 'N/A';
}

interface ChecklistTableProps {
  tasks: readonly MaintenanceRecord[];
  now: Date;
  /** The engine's latest reading, for how far off the hours tasks are. */
  latestHours?: number;
  emptyText: string | null;
  onComplete: (task: MaintenanceRecord) => void;
}

export function ChecklistTable({ tasks, now, latestHours, emptyText, onComplete }: ChecklistTableProps) {
  const columns: SortableColumn<MaintenanceRecord>[] = [
    { id: 'equipment', header: 'Equipment', sortText: (task) => task.equipment, cell: (task) => task.equipment ?? '' },
    {
      id: 'task',
      header: 'Task',
      sortText: (task) => task.summary,
      cell: (task) => <span className="font-medium text-slate-900">{task.summary ?? ''}</span>,
      cellClassName: 'min-w-[9rem]',
    },
    {
      id: 'interval',
      header: 'Interval',
      sortText: (task) => task.interval,
      cell: (task) => task.interval ?? '',
      cellClassName: 'min-w-[6rem]',
    },
    {
      id: 'last',
      header: 'Last Completed',
      sortText: (task) => task.last_completed_date,
      cell: (task) => checklistDate(task.last_completed_date),
      cellClassName: 'min-w-[6.5rem]',
    },
    {
      id: 'next',
      header: 'Next Due',
      sortText: (task) => task.next_due_date,
      cell: (task) => (
        <>
          {checklistDate(task.next_due_date)}
          {task.due_hours !== undefined && (
            <span className="block whitespace-nowrap text-xs text-slate-600">{dueHoursText(task.due_hours, latestHours)}</span>
          )}
        </>
      ),
      cellClassName: 'min-w-[6.5rem]',
    },
    {
      id: 'status',
      header: 'Status',
      cell: (task) => <span className="whitespace-nowrap font-semibold">{dueStatusOf(task.next_due_date, now)}</span>,
      cellClassName: 'w-px',
    },
    {
      id: 'actions',
      header: 'Actions',
      cellClassName: 'w-px',
      cell: (task) => (
        <button
          type="button"
          onClick={() => onComplete(task)}
          title="Mark as complete"
          className="inline-flex items-center gap-1 rounded-lg bg-green-600 px-2 py-1.5 text-sm font-semibold text-white hover:bg-green-700 xl:px-3"
        >
          <Check className="h-4 w-4" aria-hidden="true" />
          {/* Narrow windows show the tick alone, so every column fits. */}
          <span className="sr-only xl:not-sr-only">Complete</span>
        </button>
      ),
    },
  ];

  return (
    <div className="overflow-x-auto rounded-2xl border border-slate-200 bg-white shadow-sm">
      <SortableTable
        caption="Confirmed maintenance tasks"
        className="w-full"
        cellPadding="px-2 lg:px-3"
        columns={columns}
        rows={tasks}
        rowKey={(task) => String(task.id)}
        rowClassName={(task) => `transition-colors ${CHECKLIST_ROW_CLASSES[dueStatusOf(task.next_due_date, now)]}`}
        emptyBody={
          emptyText ? (
            <tr>
              <td colSpan={columns.length} className="px-4 py-6 text-center text-sm text-slate-400">
                {emptyText}
              </td>
            </tr>
          ) : null
        }
      />
    </div>
  );
}
