import { buildSettings } from '../settings/buildSettings';
import { LOCAL_API_URL } from '../settings/endpoints';
import { getAuthHeaders } from './authHeaders';
import type { OfflinePullResult } from './records';

/**
 * The pull's answer with what the local server adds: the documents the cloud
 * holds (`total`), those still missing when the pull was cut short, and a
 * sentence saying so (or that everything arrived).
 */
export interface OfflinePullOutcome extends OfflinePullResult {
  total?: number;
  missing?: number;
  interrupted?: boolean;
  message?: string;
  conflicts_count?: number;
}

/** The running (or last) pull, as GET /sync/offline-pull tells it. */
export interface OfflinePullProgress {
  running: boolean;
  /** "documents" while files are downloaded, then "records". */
  phase?: 'documents' | 'records';
  total?: number;
  done?: number;
  total_bytes?: number;
  bytes_done?: number;
}

async function failureDetail(response: Response): Promise<string> {
  let detail: unknown;
  try {
    const body: unknown = await response.json();
    detail = body !== null && typeof body === 'object' && 'detail' in body ? body.detail : undefined;
  } catch {
    detail = response.statusText;
  }
  if (typeof detail === 'string' && detail !== '') return detail;
  if (detail !== undefined && detail !== null && detail !== '') return JSON.stringify(detail);
  return `HTTP ${response.status}`;
}

/**
 * Asks the local API server (never the cloud) to bring everything the
 * offline side needs from the cloud API: the documents, then the records,
 * service logs, chats and settings.
 */
export async function pullDocumentsForOffline(): Promise<OfflinePullOutcome> {
  const response = await fetch(`${LOCAL_API_URL}/sync/offline-pull`, {
    method: 'POST',
    headers: await getAuthHeaders(),
    body: JSON.stringify({ cloud_api_url: buildSettings.CLOUD_API_URL }),
  });
  if (!response.ok) throw new Error(await failureDetail(response));
  return (await response.json()) as OfflinePullOutcome;
}

/** How far the local server's pull has come; null when it cannot say. */
export async function readOfflinePullProgress(): Promise<OfflinePullProgress | null> {
  try {
    const response = await fetch(`${LOCAL_API_URL}/sync/offline-pull`, { headers: await getAuthHeaders(false) });
    if (!response.ok) return null;
    return (await response.json()) as OfflinePullProgress;
  } catch {
    return null;
  }
}
