// Records as they travel on the wire; field names are the service's JSON names.

export const SYSTEM_TAGS = ['Engines', 'Electrics', 'HVAC', 'Navigation', 'Plumbing'] as const;
export type SystemTag = (typeof SYSTEM_TAGS)[number];

export type ChatMode = 'online' | 'offline';

export interface UserSettings {
  default_mode: ChatMode;
  online_model: string;
  chat_temperature: number;
  // Null when the user has cleared "Max Response".
  chat_max_tokens: number | null;
  auto_sync: boolean;
  /** Desktop reminders of maintenance due; absent (a service that predates it) counts as on. */
  maintenance_reminders?: boolean;
  [extra: string]: unknown;
}

export interface ChatSession {
  session_id: string;
  title: string;
  start_time: string;
  /** The session's identity at every service (see `SYNC_ID_HEADER`). */
  sync_id?: string;
}

export interface ChatReference {
  label?: string;
  source_name?: string;
  source_type?: string;
  source_id?: number | string;
  page_numbers?: number[];
  /** The cited sentences with their pages, for the document viewer to mark. */
  highlights?: CitedPassage[];
}

export interface CitedPassage {
  page: number;
  text: string;
}

export interface ChatExchange {
  message: string;
  reply: string;
  references?: ChatReference[];
  timestamp?: string;
}

export type ChatRole = 'user' | 'assistant';

export interface ChatMessage {
  id: number;
  session_id: string;
  content: string;
  role: ChatRole;
  timestamp: string;
  references?: ChatReference[];
}

export interface ChatReply {
  session_id: string;
  reply: string;
  references?: ChatReference[];
}

export interface DocumentRecord {
  id: number;
  /** The document's identity at every service; `id` is only the active service's. */
  sync_id?: string;
  filename: string;
  file_type: string;
  system_tag: string;
  upload_date: string;
  source?: string;
  equipment?: string;
  details?: string;
  invoice_filename?: string;
  local_path: string | null;
  /**
   * Where the document's text stands: "pending" or "indexing" while the service
   * reads it in the background, then whether it could be read. Absent from
   * services that do not say.
   */
  text_status?: TextStatus;
  /** Why the text is partial or unreadable. */
  text_detail?: string;
  /** Pages whose text was recognised from their image (OCR). */
  ocr_pages?: number[];
  /** While a scan is being read: how many of its pages to recognise are done. */
  ocr_progress?: { done: number; pages: number };
  /** Size of the stored file in bytes, when the service says. */
  size_bytes?: number;
  /** Number of pages, when the service says. */
  page_count?: number;
  [extra: string]: unknown;
}

/** An upload's answer: the stored document, or the one already in the library with the same bytes. */
export interface UploadedDocument extends DocumentRecord {
  duplicate_of?: { id: number; filename: string };
}

export const TEXT_STATUSES = ['pending', 'indexing', 'complete', 'partial', 'unreadable'] as const;
export type TextStatus = (typeof TEXT_STATUSES)[number];

/** The text of a document in one of these states is not yet searchable. */
export const isTextBeingRead = (status: TextStatus | undefined): boolean => status === 'pending' || status === 'indexing';

/** A service log without its id: what a new log is sent as. */
export interface NewServiceLog {
  system: string;
  technician: string;
  date?: string;
  details: string;
  [extra: string]: unknown;
}

export interface ServiceLog extends NewServiceLog {
  id: number | string;
  /** The log's identity at every service; `id` is only the active service's. */
  sync_id?: string;
}

export interface StorageUsage {
  chat_history_size: string;
  chat_history_bytes: number;
  documents_size: string;
  documents_bytes: number;
  total_storage: string;
  total_storage_bytes: number;
}

/**
 * What GET /settings/sync-health says: no cloud set up, a session only this
 * computer accepts, the cloud away or ready, or that the answering service is
 * the cloud itself.
 */
export type SyncHealthStatus = 'not_configured' | 'local_account' | 'cloud_unreachable' | 'cloud_ready' | 'cloud_service';

export interface SyncHealth {
  status: SyncHealthStatus;
  message: string;
}

/** How the last sync run ended; "cloud_service" when the answering service is the cloud itself. */
export type SyncRunState =
  | 'never_run'
  | 'completed'
  | 'completed_with_conflicts'
  | 'completed_with_errors'
  | 'failed'
  | 'cloud_service';

/** How a run moves data: each record on its own, with its files. */
export type TransferMode = 'record-by-record';

export interface SyncRunStatus {
  status: SyncRunState;
  message: string;
  provider: string;
  synced_at?: string;
  files_count: number;
  invoices_count: number;
  transfer_mode: TransferMode;
  remote_root: string;
  pushed_count: number;
  pulled_count: number;
  conflicts_count: number;
  conflicts: unknown[];
}

export interface SystemInfo {
  app_name: string;
  environment: string;
  retrieval_backend: string;
  sync_provider: string;
  platform: string;
  /** Whether a language model may write answers; without one they are assembled from the documents. */
  language_model?: boolean;
  /** The largest file an upload may carry. */
  max_upload_bytes?: number;
}

export interface OfflinePullResult {
  total_synced: number;
  total_skipped: number;
  total_errors: number;
  errors: string[];
}
