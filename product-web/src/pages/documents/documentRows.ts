import { isTextBeingRead, TEXT_STATUSES, type DocumentRecord, type SystemTag, type TextStatus } from '../../core/api/records';

export const ROW_STATUSES = ['pending', 'uploading', 'complete', 'error'] as const;
export type RowStatus = (typeof ROW_STATUSES)[number];

/** One line of the library: a stored document or a file being uploaded. */
export interface DocumentRow {
  /** React key and handle for updating an upload's row; uploads have no id yet. */
  key: string;
  id: number | null;
  /** The stored document's identity at every service, when the service says. */
  syncId?: string;
  name: string;
  system: string;
  timestamp: string;
  file: File | null;
  status: RowStatus;
  error?: string;
  equipment: string | null;
  localPath: string | null;
  /** How much of a stored document's text could be read; null when the service has not said. */
  text: DocumentText | null;
}

export interface DocumentText {
  status: TextStatus;
  detail: string | null;
  ocrPages: number[];
  /** While a scan is read: pages recognised so far of those to recognise. */
  ocrProgress: { done: number; pages: number } | null;
  pageCount: number | null;
  sizeBytes: number | null;
}

const LIBRARY_SOURCE = 'documents';

/** Invoices and other features' records share the store; only library documents are listed. */
export function isLibraryDocument(record: DocumentRecord): boolean {
  return !record.source || record.source === LIBRARY_SOURCE;
}

const isTextStatus = (value: unknown): value is TextStatus => TEXT_STATUSES.includes(value as TextStatus);
const count = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

function ocrProgressOf(value: DocumentRecord['ocr_progress']): DocumentText['ocrProgress'] {
  const done = count(value?.done);
  const pages = count(value?.pages);
  return done !== null && pages !== null && pages > 0 ? { done, pages } : null;
}

/** "OCR page 12 of 80" while a scan is read: the page being recognised now. */
export function ocrProgressLabel(text: DocumentText | null): string | null {
  if (!text?.ocrProgress || !isTextBeingRead(text.status)) return null;
  const { done, pages } = text.ocrProgress;
  return `OCR page ${Math.min(done + 1, pages)} of ${pages}`;
}

function textOf(record: DocumentRecord): DocumentText | null {
  if (!isTextStatus(record.text_status)) return null;
  return {
    status: record.text_status,
    detail: record.text_detail || null,
    ocrPages: Array.isArray(record.ocr_pages) ? record.ocr_pages.filter((page) => typeof page === 'number') : [],
    ocrProgress: ocrProgressOf(record.ocr_progress),
    pageCount: count(record.page_count),
    sizeBytes: count(record.size_bytes),
  };
}

export function rowFromRecord(record: DocumentRecord): DocumentRow {
  return {
    key: `doc-${record.id}`,
    id: record.id,
    syncId: record.sync_id,
    name: record.filename,
    system: record.system_tag,
    timestamp: record.upload_date,
    file: null,
    status: 'complete',
    equipment: record.equipment ?? null,
    localPath: record.local_path ?? null,
    text: textOf(record),
  };
}

let uploadCounter = 0;

export function rowForUpload(file: File, system: SystemTag, now: Date = new Date()): DocumentRow {
  uploadCounter += 1;
  return {
    key: `upload-${uploadCounter}`,
    id: null,
    name: file.name,
    system,
    timestamp: now.toISOString(),
    file,
    status: 'pending',
    equipment: null,
    localPath: null,
    text: null,
  };
}

const timeOf = (row: DocumentRow) => {
  const time = Date.parse(row.timestamp);
  return Number.isNaN(time) ? 0 : time;
};

/** Library documents as rows, newest first. */
export function libraryRows(records: readonly DocumentRecord[]): DocumentRow[] {
  return records
    .filter(isLibraryDocument)
    .map(rowFromRecord)
    .sort((a, b) => timeOf(b) - timeOf(a));
}

/** A stored document whose text the service is still reading (so the list is read again). */
export function isBeingRead(row: DocumentRow): boolean {
  return row.id !== null && isTextBeingRead(row.text?.status);
}

/** A file whose upload failed; the service never listed it. */
export function isFailedUpload(row: DocumentRow): boolean {
  return row.id === null && row.status === 'error';
}

export function countLabel(count: number): string {
  return `${count} ${count === 1 ? 'file' : 'files'}`;
}

/** The details dialog's category: the system, else the equipment, else "General". */
export function categoryOf(row: DocumentRow): string {
  return row.system || row.equipment || 'General';
}

export { sizeLabel } from '../../core/format/sizes';
