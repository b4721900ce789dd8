import { buildSettings } from '../settings/buildSettings';
import { LOCAL_API_URL } from '../settings/endpoints';
import { apiClient, ServiceError, type RequestTarget } from './ApiClient';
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

// The pull is the local server's business, like sync: a refusal there does not end the session.
const LOCAL_SERVER: RequestTarget = { baseUrl: LOCAL_API_URL, unauthorizedEndsSession: false };

/**
 * Asks the local API server (never the cloud) to bring everything the
 * offline side needs from the cloud API: the documents, then the records,
 * service logs, chats and settings.
 */
export async function pullDocumentsForOffline(): Promise<OfflinePullOutcome> {
  const body = JSON.stringify({ cloud_api_url: buildSettings.CLOUD_API_URL });
  try {
    return await apiClient.request<OfflinePullOutcome>('/sync/offline-pull', { method: 'POST', body }, true, LOCAL_SERVER);
  } catch (failure) {
    // The sidebar shows the reason after "Error: "; without the service's own, the status line's.
    if (failure instanceof ServiceError && failure.detail === undefined && failure.status !== 401) {
      throw new Error(failure.statusText || `HTTP ${failure.status}`);
    }
    throw failure;
  }
}

/** How far the local server's pull has come; null when it cannot say. */
export async function readOfflinePullProgress(): Promise<OfflinePullProgress | null> {
  try {
    return await apiClient.request<OfflinePullProgress>('/sync/offline-pull', { method: 'GET' }, false, LOCAL_SERVER);
  } catch {
    return null;
  }
}
