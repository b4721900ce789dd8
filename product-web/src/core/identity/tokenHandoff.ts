import { getAppConfig } from '../settings/appConfig';

const FRAGMENT_PREFIX = '#tokens=';
export const STORAGE_PREFIX = 'CognitoIdentityServiceProvider';

/** A ready session handed over in the address's `#tokens=` fragment. */
export interface HandoffTokens {
  username: string;
  idToken?: string;
  accessToken?: string;
  refreshToken?: string;
  clockDrift?: number | string;
}

function decodeBase64Utf8(base64: string): string {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
}

function storeHandoff(tokens: Partial<HandoffTokens>): void {
  if (typeof tokens.username !== 'string' || tokens.username === '') return;
  const clientPrefix = `${STORAGE_PREFIX}.${getAppConfig().cognitoClientId}`;
  const userPrefix = `${clientPrefix}.${tokens.username}`;
  localStorage.setItem(`${clientPrefix}.LastAuthUser`, tokens.username);
  for (const key of ['idToken', 'accessToken', 'refreshToken'] as const) {
    const value = tokens[key];
    if (typeof value === 'string' && value !== '') localStorage.setItem(`${userPrefix}.${key}`, value);
  }
  const drift = tokens.clockDrift;
  localStorage.setItem(`${userPrefix}.clockDrift`, drift === undefined || drift === null ? '0' : String(drift));
}

/**
 * Whether a session is stored or being handed over, read without loading the
 * identity client (which decides whether it is still valid).
 */
export function hasStoredSession(): boolean {
  if (window.location.hash.startsWith(FRAGMENT_PREFIX)) return true;
  try {
    return localStorage.getItem(`${STORAGE_PREFIX}.${getAppConfig().cognitoClientId}.LastAuthUser`) !== null;
  } catch {
    return false;
  }
}

/**
 * Writes a `#tokens=` hand-over into the identity client's storage, then drops
 * the fragment from the address. A malformed fragment is ignored silently.
 */
export function applyTokenHandoff(): void {
  const { hash, pathname, search } = window.location;
  if (!hash.startsWith(FRAGMENT_PREFIX)) return;
  try {
    const json = decodeBase64Utf8(decodeURIComponent(hash.slice(FRAGMENT_PREFIX.length)));
    const parsed: unknown = JSON.parse(json);
    if (parsed !== null && typeof parsed === 'object') storeHandoff(parsed as Partial<HandoffTokens>);
  } catch {
    // A damaged hand-over is dropped; the user simply signs in.
  }
  window.history.replaceState(window.history.state, '', `${pathname}${search}`);
}
