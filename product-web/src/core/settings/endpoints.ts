import { buildSettings } from './buildSettings';
import { announceConnectivitySwitch } from './connectivitySwitch';

/** The local API server that the host starts; fixed. */
export const LOCAL_API_URL = 'http://localhost:8000';

function withoutTrailingSlash(url: string): string {
  return url.endsWith('/') ? url.slice(0, -1) : url;
}

/** The cloud API's base URL, or the empty text when no cloud API is configured. */
export function getCloudBaseUrl(): string {
  return withoutTrailingSlash(buildSettings.CLOUD_API_URL.trim());
}

export function hasCloudApi(): boolean {
  return getCloudBaseUrl() !== '';
}

/** The static default service: the setting, else the local server on loopback pages, else `<origin>/api`. */
export function resolveApiBaseUrl(): string {
  const configured = buildSettings.API_BASE_URL.trim();
  if (configured !== '') return withoutTrailingSlash(configured);
  const host = window.location.hostname;
  if (host === 'localhost' || host === '127.0.0.1') return LOCAL_API_URL;
  return `${withoutTrailingSlash(window.location.origin)}/api`;
}

/** Resolved once at load; the file downloads and the invoice upload always use it. */
export const staticApiBaseUrl: string = resolveApiBaseUrl();

// Page-wide, outside React state: the next request picks it up, nothing re-renders.
let activeBaseUrl: string | null = null;

/** Points requests at `url`; a change from the URL set before is announced as a connectivity switch. */
export function setActiveBaseUrl(url: string): void {
  const previous = activeBaseUrl;
  activeBaseUrl = withoutTrailingSlash(url);
  if (previous === null || previous === activeBaseUrl) return;
  const cloud = getCloudBaseUrl();
  void announceConnectivitySwitch({
    to: cloud !== '' && activeBaseUrl === cloud ? 'online' : 'offline',
    baseUrl: activeBaseUrl,
    previousBaseUrl: previous,
  });
}

export function getActiveBaseUrl(): string {
  return activeBaseUrl ? activeBaseUrl : resolveApiBaseUrl();
}
