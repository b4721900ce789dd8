import { apiClient, newActionKey, ServiceError, type RecordRef } from '../core/api/ApiClient';
import type { SystemTag } from '../core/api/records';

// The one road from the maintenance pages to the service. Nothing here keeps
// state or catches a failure: the calling page decides what the user sees.

export type RecordId = number | string;

/** A draft read from a manual, a task the owner keeps, or a record of work done (the history). */
export type MaintenanceStatus = 'draft' | 'confirmed' | 'completed';

/** The add form's categories: the systems a record of work done is filed under. */
export const MAINTENANCE_CATEGORIES = ['Propulsion', 'Electrical', 'HVAC', 'Navigation', 'Plumbing', 'Safety', 'Other'] as const;
export type MaintenanceCategory = (typeof MAINTENANCE_CATEGORIES)[number];

/**
 * What a record is about: one of the add form's categories, the system a
 * manual was filed under, "General" when nothing names one, or the equipment
 * a manual's section heading names ("Raw-water pump"), which keeps the set open.
 */
export type MaintenanceSystem = MaintenanceCategory | SystemTag | 'General' | (string & {});

/** What a change or deletion needs of a record: its id here and its identity everywhere. */
export type MaintenanceRef = RecordRef;

/** A maintenance record as the service sends it (drafts, tasks and history alike). */
export interface MaintenanceTask {
  id: RecordId;
  sync_id?: string | null;
  document_id?: string | number | null;
  /** Name of the source document, when the service knows it. */
  document_filename?: string | null;
  /** Page of the source document that a draft was read from. */
  page_number?: number | null;
  task?: string | null;
  summary?: string | null;
  interval?: string | null;
  equipment?: string | null;
  status?: MaintenanceStatus | null;
  technician?: string | null;
  cost?: number | null;
  invoice_filename?: string | null;
  /** History: the number of the invoice the record was made from, as it was read. */
  invoice_number?: string | null;
  last_completed_date?: string | null;
  next_due_date?: string | null;
  upload_date?: string | null;
  /** Tasks counting engine hours: the reading they are due at. */
  due_hours?: number | null;
  /** The meter reading when the work was done (or the task's count starts). */
  engine_hours?: number | null;
  [extra: string]: unknown;
}

/** The form every maintenance page reads. */
export interface MaintenanceRecord {
  id: RecordId;
  /** The record's identity at every service; `id` is only the active service's. */
  sync_id?: string;
  document_id?: string;
  document_filename?: string;
  page_number?: number;
  /** When the work happened, as the service wrote it. */
  date: string;
  system: MaintenanceSystem;
  technician: string;
  cost: number;
  description: string;
  invoice_filename: string | null;
  /** The number of the invoice the record was made from, when it was read. */
  invoice_number?: string;
  summary?: string;
  status?: MaintenanceStatus;
  interval?: string;
  equipment?: string;
  task?: string;
  last_completed_date?: string;
  next_due_date?: string;
  /** Tasks counting engine hours: the reading they are due at. */
  due_hours?: number;
  engine_hours?: number;
}

export interface MaintenanceCalendarEvent {
  id: RecordId;
  sync_id?: string | null;
  title: string;
  start: string;
  end: string;
  allDay: boolean;
  status?: MaintenanceStatus;
}

export interface ExtractedInvoiceFields {
  supplier?: string;
  invoice_number?: string;
  /** yyyy-MM-dd */
  date?: string;
  parts_used?: string[];
  total_cost?: number | null;
  service_description?: string;
  /** The system the work was on, named as the add form's categories are, when the invoice says it plainly. */
  system?: string;
}

export interface InvoiceUploadResult {
  message?: string;
  filename?: string;
  /** The stored invoice's name; a record saved with it keeps its invoice. */
  invoice_filename?: string;
  document_id?: number | string;
  extracted_fields?: ExtractedInvoiceFields;
}

/** What a page passes to `addMaintenanceRecord`; the add form fills the first five. */
export interface MaintenanceEntry {
  /** Service date, yyyy-MM-dd. */
  date?: string;
  system?: MaintenanceSystem;
  technician?: string;
  cost?: number | null;
  description?: string;
  summary?: string;
  interval?: string;
  equipment?: string;
  status?: MaintenanceStatus;
  /** An invoice name that `uploadMaintenanceInvoice` answered. */
  invoice_filename?: string | null;
  /** The engine's hour meter when the work was done. */
  engine_hours?: number | null;
}

/** Changed values of a draft; the draft tables pass the whole record with the user's edits. */
export type MaintenanceEdit = Partial<
  Pick<MaintenanceRecord, 'task' | 'summary' | 'description' | 'interval' | 'equipment' | 'system' | 'status'>
>;

/** Absent, null and the empty text all count as missing. */
const present = <T extends string>(value: T | null | undefined): T | undefined =>
  value === null || value === undefined || value === '' ? undefined : value;

/** Null becomes absent; the empty text is kept (an empty interval is a value). */
const copied = <T extends string>(value: T | null | undefined): T | undefined => value ?? undefined;

const MISSING_DATE_PLACEHOLDER = () => new Date().toISOString();

export function toMaintenanceRecord(task: MaintenanceTask): MaintenanceRecord {
  const summary = present(task.summary) ?? present(task.task);
  const documentId = task.document_id === null || task.document_id === undefined ? undefined : String(task.document_id);
  return {
    id: task.id,
    sync_id: present(task.sync_id),
    document_id: documentId,
    document_filename: present(task.document_filename),
    page_number: typeof task.page_number === 'number' ? task.page_number : undefined,
    date:
      present(task.last_completed_date) ??
      present(task.upload_date) ??
      present(task.next_due_date) ??
      MISSING_DATE_PLACEHOLDER(),
    system: present(task.equipment) ?? 'General',
    technician: present(task.technician) ?? '',
    cost: task.cost ?? 0,
    description: summary ?? 'Maintenance task',
    invoice_filename: present(task.invoice_filename) ?? null,
    invoice_number: present(task.invoice_number),
    summary,
    status: copied(task.status),
    interval: copied(task.interval),
    equipment: copied(task.equipment),
    task: copied(task.task),
    last_completed_date: copied(task.last_completed_date),
    next_due_date: copied(task.next_due_date),
    due_hours: typeof task.due_hours === 'number' ? task.due_hours : undefined,
    engine_hours: typeof task.engine_hours === 'number' ? task.engine_hours : undefined,
  };
}

const MANUAL_ENTRY = 'Manual maintenance entry';

export interface AddBody {
  task: string;
  interval: string;
  equipment: string;
  status: MaintenanceStatus;
  summary: string;
  technician: string | null;
  cost: number | null;
  service_date?: string;
  invoice_filename?: string;
  engine_hours?: number;
}

/** The add body: the seven keys always, the service date and invoice when the entry has them. */
export function buildAddBody(entry: MaintenanceEntry): AddBody {
  const body: AddBody = {
    task: present(entry.summary) ?? present(entry.description) ?? MANUAL_ENTRY,
    interval: present(entry.interval) ?? 'monthly',
    equipment: present(entry.equipment) ?? present(entry.system) ?? 'General',
    status: present(entry.status) ?? 'confirmed',
    summary: present(entry.description) ?? present(entry.summary) ?? MANUAL_ENTRY,
    technician: present(entry.technician) ?? null,
    cost: entry.cost ?? null,
  };
  const serviceDate = present(entry.date);
  if (serviceDate) body.service_date = serviceDate;
  const invoice = present(entry.invoice_filename);
  if (invoice) body.invoice_filename = invoice;
  if (typeof entry.engine_hours === 'number') body.engine_hours = entry.engine_hours;
  return body;
}

export interface EditBody {
  task?: string;
  interval?: string;
  equipment?: string;
  status?: MaintenanceStatus;
  summary?: string;
}

/** The edit body; keys that stay absent are left out, an empty interval is sent as "". */
export function buildEditBody(changes: MaintenanceEdit): EditBody {
  const body: EditBody = {
    task: present(changes.task) ?? present(changes.summary),
    interval: copied(changes.interval),
    equipment: present(changes.equipment) ?? present(changes.system),
    status: copied(changes.status),
    summary: present(changes.summary) ?? present(changes.description) ?? present(changes.task),
  };
  for (const key of Object.keys(body) as (keyof EditBody)[]) {
    if (body[key] === undefined) delete body[key];
  }
  return body;
}

function normalisedList(answer: unknown): MaintenanceRecord[] {
  if (!Array.isArray(answer)) throw new Error('The service answered with something other than a list');
  return (answer as MaintenanceTask[]).map(toMaintenanceRecord);
}

/** Invoice upload failure; `reason` is the service's own explanation when it gave one. */
export class InvoiceUploadError extends Error {
  readonly reason?: string;
  constructor(reason?: string) {
    super('Failed to upload invoice');
    this.name = 'InvoiceUploadError';
    this.reason = reason;
  }
}

/** To the API server the UI was built with (the local server on a desktop), which keeps the invoice. */
export async function uploadMaintenanceInvoice(file: File, actionKey: string = newActionKey()): Promise<InvoiceUploadResult> {
  const form = new FormData();
  form.append('file', file, file.name);
  try {
    return await apiClient.upload<InvoiceUploadResult>('/maintenance/upload', form, { actionKey }, { baseUrl: apiClient.homeBaseUrl });
  } catch (failure) {
    throw failure instanceof ServiceError ? new InvoiceUploadError(failure.detail) : failure;
  }
}

export async function getMaintenanceHistory(): Promise<MaintenanceRecord[]> {
  return normalisedList(await apiClient.get('/maintenance/history'));
}

export async function addMaintenanceRecord(
  entry: MaintenanceEntry,
  actionKey: string = newActionKey(),
): Promise<MaintenanceRecord> {
  return toMaintenanceRecord(await apiClient.post<MaintenanceTask>('/maintenance/add', buildAddBody(entry), { actionKey }));
}

/** Removes a history record or a draft for good. */
export async function deleteMaintenanceRecord(record: MaintenanceRef): Promise<MaintenanceRecord> {
  return toMaintenanceRecord(
    await apiClient.delete<MaintenanceTask>(`/maintenance/${record.id}`, { syncId: record.sync_id }),
  );
}

export async function getMaintenanceDrafts(): Promise<MaintenanceRecord[]> {
  return normalisedList(await apiClient.get('/maintenance/drafts'));
}

export async function acceptMaintenanceDraft(draft: MaintenanceRef, actionKey: string = newActionKey()): Promise<void> {
  await apiClient.patch(`/maintenance/drafts/${draft.id}/accept`, undefined, { syncId: draft.sync_id, actionKey });
}

export async function editMaintenanceDraft(draft: MaintenanceRef, changes: MaintenanceEdit): Promise<MaintenanceRecord> {
  return toMaintenanceRecord(
    await apiClient.patch<MaintenanceTask>(`/maintenance/drafts/${draft.id}/edit`, buildEditBody(changes), {
      syncId: draft.sync_id,
    }),
  );
}

export async function getMaintenanceTasks(): Promise<MaintenanceRecord[]> {
  return normalisedList(await apiClient.get('/maintenance/tasks'));
}

/** `engineHours`: the meter when the work was done, recorded as a reading too. */
export async function completeMaintenanceTask(
  task: MaintenanceRef,
  actionKey: string = newActionKey(),
  engineHours?: number,
): Promise<void> {
  const body = engineHours === undefined ? undefined : { engine_hours: engineHours };
  await apiClient.patch(`/maintenance/tasks/${task.id}/complete`, body, { syncId: task.sync_id, actionKey });
}

export async function getMaintenanceCalendar(): Promise<MaintenanceCalendarEvent[]> {
  const answer: unknown = await apiClient.get('/maintenance/calendar');
  if (!Array.isArray(answer)) throw new Error('The service answered with something other than a list');
  return answer as MaintenanceCalendarEvent[];
}

/** `newDate` is a local calendar day, "yyyy-MM-dd". */
export async function rescheduleMaintenanceTask(task: MaintenanceRef, newDate: string): Promise<void> {
  const query = new URLSearchParams({ new_date: newDate });
  await apiClient.patch(`/maintenance/tasks/${task.id}/reschedule?${query.toString()}`, undefined, {
    syncId: task.sync_id,
  });
}
