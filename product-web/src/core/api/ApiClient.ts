import { getActiveBaseUrl, staticApiBaseUrl } from '../settings/endpoints';
import { getAuthHeaders, type HeaderMap } from './authHeaders';
import type {
  DocumentRecord,
  NewServiceLog,
  ServiceLog,
  StorageUsage,
  SyncHealth,
  SyncRunStatus,
  SystemInfo,
  UserSettings,
} from './records';

export interface ApiClientOptions {
  baseUrl?: string;
  getHeaders?: (includeContentType?: boolean) => Promise<HeaderMap>;
  onUnauthorized?: () => void;
  onForbidden?: (body: unknown) => void;
}

export interface RequestInitWithHeaders extends Omit<RequestInit, 'headers'> {
  headers?: HeaderMap;
}

/**
 * Names the record a change or deletion is meant for. Record ids are each
 * service's own: after a switch between the cloud and the local server the
 * same id can name another record there. A service refuses the write (409)
 * when its record under that id has another `sync_id`.
 */
export const SYNC_ID_HEADER = 'X-Keelory-Sync-Id';

/** A record as far as a write needs it: its id at the active service, and its identity everywhere. */
export interface RecordRef {
  id: number | string;
  sync_id?: string;
}

/**
 * Names one user action on a write that creates or completes something. The
 * service answers a key it has seen (for this user, within a day) with its
 * first answer and writes nothing again, so a retry of the action, or a
 * request sent twice, writes once. A new action gets a new key.
 */
export const IDEMPOTENCY_KEY_HEADER = 'Idempotency-Key';

/** A new action key: a random UUID. */
export function newActionKey(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  // Outside a secure context there is no randomUUID: a version 4 UUID from the same randomness.
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export interface WriteOptions {
  /** The `sync_id` of the record written; sent when known. */
  syncId?: string;
  /** The user action this write belongs to (see IDEMPOTENCY_KEY_HEADER); a retry sends the same key. */
  actionKey?: string;
}

/** A refusal or failure the service answered, with its status. */
export class ServiceError extends Error {
  readonly status: number;
  /** The service's own explanation (the body's `detail`), when it gave one. */
  readonly detail?: string;
  /** The status line's reason phrase ("Not Found"), possibly empty. */
  readonly statusText: string;
  constructor(status: number, message: string, detail?: string, statusText = '') {
    super(message);
    this.name = 'ServiceError';
    this.status = status;
    this.detail = detail;
    this.statusText = statusText;
  }
}

/** Where a request goes, when not to the active service. */
export interface RequestTarget {
  /** Base URL instead of the active service's. */
  baseUrl?: string;
  /** Whether a 401 answer ends the session (calls `onUnauthorized`); true unless told. */
  unauthorizedEndsSession?: boolean;
}

/** The service refused a write because its record under that id is another one (or changed meanwhile). */
export const isRecordChanged = (failure: unknown): boolean => failure instanceof ServiceError && failure.status === 409;

const identityHeaders = (options: WriteOptions = {}): HeaderMap | undefined => {
  if (!options.syncId && !options.actionKey) return undefined;
  const headers: HeaderMap = {};
  if (options.syncId) headers[SYNC_ID_HEADER] = options.syncId;
  if (options.actionKey) headers[IDEMPOTENCY_KEY_HEADER] = options.actionKey;
  return headers;
};

function detailOf(body: unknown): string | undefined {
  if (body !== null && typeof body === 'object' && 'detail' in body) {
    const detail = (body as { detail: unknown }).detail;
    return typeof detail === 'string' ? detail : JSON.stringify(detail);
  }
  return undefined;
}

/** The one HTTP client: bearer token, JSON, text or bytes decoded, uniform failures. */
export class ApiClient {
  private readonly _staticBaseUrl: string | null;
  private readonly getHeaders: (includeContentType?: boolean) => Promise<HeaderMap>;
  private readonly onUnauthorized?: () => void;
  private readonly onForbidden?: (body: unknown) => void;

  constructor(options: ApiClientOptions = {}) {
    this._staticBaseUrl = options.baseUrl !== undefined ? options.baseUrl.replace(/\/$/, '') : null;
    this.getHeaders = options.getHeaders ?? getAuthHeaders;
    this.onUnauthorized = options.onUnauthorized;
    this.onForbidden = options.onForbidden;
  }

  /** Evaluated for every request, so a switch of the active service applies to the next one. */
  get resolvedBaseUrl(): string {
    return this._staticBaseUrl ?? getActiveBaseUrl();
  }

  async safeJson(response: Response): Promise<unknown> {
    const contentType = response.headers.get('content-type') ?? '';
    if (contentType.includes('application/json')) return response.json();
    return response.text();
  }

  /**
   * The API server the UI was built with (the local server on a desktop), whichever service the probe chose:
   * it keeps the files (documents, invoices) and does the syncing.
   */
  get homeBaseUrl(): string {
    return this._staticBaseUrl ?? staticApiBaseUrl;
  }

  async request<T = unknown>(
    path: string,
    init: RequestInitWithHeaders = {},
    includeContentType = true,
    target: RequestTarget = {},
  ): Promise<T> {
    return (await this.safeJson(await this.send(path, init, includeContentType, target))) as T;
  }

  /** As `request`, but resolves to the answer's bytes with the media type the service declared. */
  async requestBlob(path: string, init: RequestInitWithHeaders = {}, target: RequestTarget = {}): Promise<Blob> {
    return (await this.send(path, init, false, target)).blob();
  }

  /**
   * Sync is the business of the API server the UI was built with, whichever
   * service the probe chose. A refusal there says nothing about the session
   * with the active service, so it does not sign the user out.
   */
  private requestSyncService<T>(path: string, init: RequestInitWithHeaders): Promise<T> {
    return this.request<T>(path, init, true, { baseUrl: this.homeBaseUrl, unauthorizedEndsSession: false });
  }

  /** Sends the request and resolves to an answer with a status in 200–299; any other fails uniformly. */
  private async send(
    path: string,
    init: RequestInitWithHeaders,
    includeContentType: boolean,
    { baseUrl = this.resolvedBaseUrl, unauthorizedEndsSession = true }: RequestTarget,
  ): Promise<Response> {
    const baseHeaders = await this.getHeaders(includeContentType);
    const { headers: extraHeaders, ...rest } = init;
    const response = await fetch(`${baseUrl}${path}`, {
      ...rest,
      headers: { ...baseHeaders, ...extraHeaders },
    });
    if (response.status === 401) {
      if (unauthorizedEndsSession) this.onUnauthorized?.();
      throw new ServiceError(401, 'Unauthorized', undefined, response.statusText);
    }
    if (response.status === 403) {
      const body = await this.safeJson(response);
      this.onForbidden?.(body);
      const detail = detailOf(body);
      throw new ServiceError(403, detail ?? 'Forbidden', detail, response.statusText);
    }
    if (!response.ok) {
      const body = await this.safeJson(response);
      const detail = detailOf(body);
      const fallback = `Request failed with status ${response.status}`;
      throw new ServiceError(response.status, detail ?? fallback, detail, response.statusText);
    }
    return response;
  }

  get<T = unknown>(path: string): Promise<T> {
    return this.request<T>(path, { method: 'GET' });
  }

  post<T = unknown>(path: string, body?: unknown, options?: WriteOptions): Promise<T> {
    return this.request<T>(path, {
      method: 'POST',
      body: body === undefined ? undefined : JSON.stringify(body),
      headers: identityHeaders(options),
    });
  }

  put<T = unknown>(path: string, body?: unknown, options?: WriteOptions): Promise<T> {
    return this.request<T>(path, {
      method: 'PUT',
      body: body === undefined ? undefined : JSON.stringify(body),
      headers: identityHeaders(options),
    });
  }

  /**
   * Without a body this sends an empty one: browsers send no Content-Length
   * with a bodiless PATCH (unlike POST and PUT), and a server that then waits
   * for a body never answers.
   */
  patch<T = unknown>(path: string, body?: unknown, options?: WriteOptions): Promise<T> {
    return this.request<T>(path, {
      method: 'PATCH',
      body: body === undefined ? '' : JSON.stringify(body),
      headers: identityHeaders(options),
    });
  }

  delete<T = unknown>(path: string, options?: WriteOptions): Promise<T> {
    return this.request<T>(path, { method: 'DELETE', headers: identityHeaders(options) });
  }

  /** Multipart POST: no content type of ours, so the platform writes the boundary. */
  upload<T = unknown>(path: string, form: FormData, options?: WriteOptions, target?: RequestTarget): Promise<T> {
    return this.request<T>(path, { method: 'POST', body: form, headers: identityHeaders(options) }, false, target);
  }

  /** GET of a file the API server the UI was built with keeps. */
  getFile(path: string): Promise<Blob> {
    return this.requestBlob(path, { method: 'GET' }, { baseUrl: this.homeBaseUrl });
  }

  getUserSettings(): Promise<UserSettings> {
    return this.get('/settings/');
  }

  updateUserSettings(settings: Partial<UserSettings>): Promise<UserSettings> {
    return this.put('/settings/', settings);
  }

  getDocuments(): Promise<DocumentRecord[]> {
    return this.get('/documents/');
  }

  deleteDocument(document: RecordRef): Promise<unknown> {
    return this.delete(`/documents/${document.id}`, { syncId: document.sync_id });
  }

  /** Answers the stored document (an UploadedDocument); the one already in the library when the file is there. */
  uploadDocument(form: FormData, actionKey: string = newActionKey()): Promise<unknown> {
    return this.upload('/documents/upload', form, { actionKey });
  }

  getServiceLogs(): Promise<ServiceLog[]> {
    return this.get('/service-logs');
  }

  getServiceLog(id: number | string): Promise<ServiceLog> {
    return this.get(`/service-logs/${id}`);
  }

  createServiceLog(log: NewServiceLog, actionKey: string = newActionKey()): Promise<unknown> {
    return this.post('/service-logs', log, { actionKey });
  }

  /** Sends the log back whole: every loaded field, changed or not. */
  updateServiceLog(target: RecordRef, log: NewServiceLog): Promise<unknown> {
    return this.put(`/service-logs/${target.id}`, log, { syncId: target.sync_id });
  }

  deleteServiceLog(target: RecordRef): Promise<unknown> {
    return this.delete(`/service-logs/${target.id}`, { syncId: target.sync_id });
  }

  getStorageUsage(): Promise<StorageUsage> {
    return this.get('/settings/storage');
  }

  getSyncHealth(): Promise<SyncHealth> {
    return this.requestSyncService('/settings/sync-health', { method: 'GET' });
  }

  getLastSync(): Promise<SyncRunStatus> {
    return this.requestSyncService('/settings/sync-run', { method: 'GET' });
  }

  runSync(): Promise<SyncRunStatus> {
    return this.requestSyncService('/settings/sync-run', { method: 'POST' });
  }

  getSystemInfo(): Promise<SystemInfo> {
    return this.get('/settings/system-info');
  }

  clearChatHistory(): Promise<unknown> {
    return this.delete('/settings/chat-history');
  }
}

/** The shared client: follows the active base URL, uses `getAuthHeaders`. */
export const apiClient = new ApiClient();
