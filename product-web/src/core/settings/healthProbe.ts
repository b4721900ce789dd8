import { LOCAL_API_URL } from './endpoints';

export const PROBE_INTERVAL_MS = 30_000;
export const PROBE_TIMEOUT_MS = 5_000;

export interface ProbeOutcome {
  isOnline: boolean;
  chosenUrl: string;
}

/**
 * One health probe of the cloud API: a 2xx within 5 s chooses the cloud,
 * anything else (other status, network error, abort) the local API server.
 * It never fails. The one request beside the API client: it carries no token
 * (asking for one would load the identity client before the first page draws)
 * and reads nothing but the status.
 */
export async function probeCloud(cloudBaseUrl: string): Promise<ProbeOutcome> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  try {
    const response = await fetch(`${cloudBaseUrl}/health`, { signal: controller.signal });
    clearTimeout(timer);
    return response.ok ? { isOnline: true, chosenUrl: cloudBaseUrl } : { isOnline: false, chosenUrl: LOCAL_API_URL };
  } catch {
    clearTimeout(timer);
    return { isOnline: false, chosenUrl: LOCAL_API_URL };
  }
}
