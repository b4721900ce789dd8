import { useState } from 'react';
import { CircleCheck, SquarePen, Trash2 } from 'lucide-react';
import { ConfirmBanner } from '../../../components/ConfirmBanner';
import { Notice, type NoticeValue } from '../../../components/Notice';
import { SortableTable, type SortableColumn } from '../../../components/table/SortableTable';
import type { ServiceSide } from '../../../core/settings/connectivitySwitch';
import { keptEditText, serviceName } from '../../../core/settings/switchNotices';
import { useConnectivitySwitch } from '../../../core/settings/useConnectivitySwitch';
import type { MaintenanceRecord } from '../../../data/maintenance';
import { SourceLink } from './SourceLink';
import { useDrafts } from './useDrafts';

type EditableField = 'summary' | 'task' | 'interval' | 'equipment';

const INPUT =
  'w-full min-w-[8rem] rounded-lg border border-slate-300 bg-white px-2 py-1 text-sm text-slate-900 focus:border-teal-500 focus:outline-none focus:ring-2 focus:ring-teal-500/30';
const ICON_BUTTON = 'rounded-lg p-1 transition-colors lg:p-1.5';

interface DraftTasksTableProps {
  /** Shown above the table, under the banner (the review page's title). */
  title?: string;
}

/**
 * Which row an edit belongs to. The sync_id holds across services; a bare id
 * names another draft after a switch, so such an edit ends with the switch.
 */
const rowKey = (record: MaintenanceRecord) => (record.sync_id ? `sync:${record.sync_id}` : `id:${String(record.id)}`);

/** Drafted maintenance tasks to accept, correct or delete. */
export function DraftTasksTable({ title }: DraftTasksTableProps) {
  const { drafts, loaded, notice, accept, accepting, saveEdit, remove, openSource } = useDrafts();
  const [editingKey, setEditingKey] = useState<string | null>(null);
  const [editValues, setEditValues] = useState<MaintenanceRecord | null>(null);
  const [pendingDeletion, setPendingDeletion] = useState<MaintenanceRecord | null>(null);
  // Set when the service switched under an open edit: the edit stays and the user saves it
  // again, or, for a draft without a sync_id, it could not follow and was dropped.
  const [switched, setSwitched] = useState<{ to: ServiceSide; dropped: boolean } | null>(null);
  // The owner reads and edits the summary; the short task name stays as drafted.
  const taskField: EditableField = 'summary';

  useConnectivitySwitch(({ to }) => {
    setPendingDeletion(null);
    if (editingKey === null) return;
    const dropped = !editingKey.startsWith('sync:');
    setSwitched({ to, dropped });
    if (dropped) {
      setEditingKey(null);
      setEditValues(null);
    }
  });

  const startEdit = (record: MaintenanceRecord) => {
    setEditingKey(rowKey(record));
    setEditValues({ ...record });
    setSwitched(null);
  };

  // The row as the service now lists it: its id there, the user's values on top.
  const save = async (record: MaintenanceRecord) => {
    if (!editValues) return;
    if (await saveEdit(record, editValues)) {
      setEditingKey(null);
      setEditValues(null);
      setSwitched(null);
    }
  };

  const confirmDeletion = async () => {
    if (pendingDeletion === null) return;
    if (await remove(pendingDeletion)) setPendingDeletion(null);
  };

  const isEditing = (record: MaintenanceRecord) => editingKey !== null && editingKey === rowKey(record) && editValues !== null;

  let switchNotice: NoticeValue | null = null;
  if (switched?.dropped) {
    switchNotice = {
      kind: 'warning',
      text: `The connection switched to ${serviceName(switched.to)} while you were editing a draft that cannot be matched there. Nothing was saved; edit the draft again.`,
    };
  } else if (switched && editValues) {
    const missing = loaded && !drafts.some(isEditing);
    switchNotice = {
      kind: 'warning',
      text: missing
        ? `${keptEditText(switched.to)} The draft you were editing is not on ${serviceName(switched.to)} yet, so it cannot be saved there until it arrives.`
        : keptEditText(switched.to),
    };
  }

  const editable = (field: EditableField, label: string) => (record: MaintenanceRecord) =>
    isEditing(record) ? (
      <input
        aria-label={label}
        className={INPUT}
        value={editValues?.[field] ?? ''}
        onChange={(event) => setEditValues((values) => (values ? { ...values, [field]: event.target.value } : values))}
      />
    ) : (
      <span className="break-words">{record[field] ?? ''}</span>
    );

  const columns: SortableColumn<MaintenanceRecord>[] = [
    {
      id: 'task',
      header: 'Task',
      sortText: (record) => record[taskField],
      cell: (record) => (
        <div className="space-y-1">
          <div className="font-medium text-slate-900">{editable(taskField, 'Task')(record)}</div>
          {record.document_id && (
            <div className="text-xs">
              <SourceLink record={record} onOpen={(source) => void openSource(source)} />
            </div>
          )}
        </div>
      ),
      cellClassName: 'min-w-[9rem] max-w-md',
    },
    { id: 'interval', header: 'Interval', sortText: (record) => record.interval, cell: editable('interval', 'Interval') },
    { id: 'equipment', header: 'Equipment', sortText: (record) => record.equipment, cell: editable('equipment', 'Equipment') },
    { id: 'status', header: 'Status', sortText: (record) => record.status, cell: (record) => record.status ?? '' },
    {
      id: 'actions',
      header: 'Actions',
      cellClassName: 'w-px',
      cell: (record) =>
        isEditing(record) ? (
          <button
            type="button"
            onClick={() => void save(record)}
            className="rounded-lg bg-teal-600 px-3 py-1.5 text-sm font-semibold text-white hover:bg-teal-700"
          >
            Save
          </button>
        ) : (
          <div className="flex items-center gap-0.5 lg:gap-1">
            <button
              type="button"
              aria-label="Accept draft"
              title="Accept"
              onClick={() => void accept(record)}
              disabled={accepting.has(record.id)}
              className={`${ICON_BUTTON} text-green-600 hover:bg-green-50 disabled:cursor-wait disabled:opacity-60`}
            >
              <CircleCheck className="h-5 w-5" aria-hidden="true" />
            </button>
            <button
              type="button"
              aria-label="Edit draft"
              title="Edit"
              onClick={() => startEdit(record)}
              className={`${ICON_BUTTON} text-blue-600 hover:bg-blue-50`}
            >
              <SquarePen className="h-5 w-5" aria-hidden="true" />
            </button>
            <button
              type="button"
              aria-label="Delete draft"
              title="Delete"
              onClick={() => setPendingDeletion(record)}
              className={`${ICON_BUTTON} text-red-600 hover:bg-red-50`}
            >
              <Trash2 className="h-5 w-5" aria-hidden="true" />
            </button>
          </div>
        ),
    },
  ];

  return (
    <div className="space-y-4">
      {pendingDeletion !== null && (
        <ConfirmBanner
          tone="danger"
          question="Delete this draft maintenance task?"
          onConfirm={() => void confirmDeletion()}
          onCancel={() => setPendingDeletion(null)}
        />
      )}
      {title && <h1 className="text-xl font-semibold text-slate-900 md:text-2xl">{title}</h1>}
      {switchNotice && <Notice notice={switchNotice} />}
      {notice && <Notice notice={notice} />}
      <div className="overflow-x-auto rounded-2xl border border-slate-200 bg-white shadow-sm">
        <SortableTable
          caption="Draft maintenance tasks"
          className="w-full min-w-[40rem]"
          cellPadding="px-2 lg:px-4"
          columns={columns}
          rows={drafts}
          rowKey={(record) => String(record.id)}
          rowClassName={() => 'hover:bg-slate-50/60'}
          emptyBody={
            !loaded && !notice ? (
              <tr>
                <td colSpan={columns.length} className="px-4 py-6 text-center text-sm text-slate-400">
                  Loading drafts…
                </td>
              </tr>
            ) : null
          }
        />
      </div>
    </div>
  );
}
