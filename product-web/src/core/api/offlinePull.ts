import { buildSettings } from '../settings/buildSettings';
import { LOCAL_API_URL } from '../settings/endpoints';
import { getAuthHeaders } from './authHeaders';
import type { OfflinePullResult } from './records';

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
 * Asks the local API server (never the cloud) to download the user's documents
 * from the cloud API for offline use.
 */
export async function pullDocumentsForOffline(): Promise<OfflinePullResult> {
  const response = await fetch(`${LOCAL_API_URL}/sync/offline-pull`, {
    method: 'POST',
    headers: await getAuthHeaders(),
    body: JSON.stringify({ cloud_api_url: buildSettings.CLOUD_API_URL }),
  });
  if (!response.ok) throw new Error(await failureDetail(response));
  return (await response.json()) as OfflinePullResult;
}
