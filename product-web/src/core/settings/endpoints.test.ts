import { afterEach, describe, expect, it, vi } from 'vitest';

const settings = vi.hoisted(() => ({
  API_BASE_URL: '',
  CLOUD_API_URL: '',
  COGNITO_USER_POOL_ID: '',
  COGNITO_CLIENT_ID: '',
  COGNITO_DOMAIN: '',
  OIDC_REDIRECT_URI: '',
  OIDC_LOGOUT_URI: '',
  COGNITO_USER_POOL_ENDPOINT: '',
}));
vi.mock('./buildSettings', () => ({ buildSettings: settings, DEFAULT_USER_POOL_ID: 'p', DEFAULT_CLIENT_ID: 'c' }));

import { getActiveBaseUrl, getCloudBaseUrl, resolveApiBaseUrl, setActiveBaseUrl } from './endpoints';

function servePageFrom(origin: string) {
  vi.stubGlobal('location', new URL(`${origin}/chat`));
}

afterEach(() => {
  vi.unstubAllGlobals();
  settings.API_BASE_URL = '';
  settings.CLOUD_API_URL = '';
});

describe('resolveApiBaseUrl', () => {
  it.each([
    ['set, with blanks and a trailing slash', ' http://localhost:8000/ ', 'https://app.example', 'http://localhost:8000'],
    ['ending in two slashes loses only one', 'http://api.example//', 'https://app.example', 'http://api.example/'],
    ['empty, page on 127.0.0.1', '', 'http://127.0.0.1:1420', 'http://localhost:8000'],
    ['empty, page on localhost', '  ', 'http://localhost:1420', 'http://localhost:8000'],
    ['empty, page on another host', '', 'https://app.example:8443', 'https://app.example:8443/api'],
  ])('%s', (_label, configured, pageOrigin, expected) => {
    settings.API_BASE_URL = configured;
    servePageFrom(pageOrigin);
    expect(resolveApiBaseUrl()).toBe(expected);
  });
});

describe('active base URL', () => {
  it('falls back to the static rule until set, then keeps the set value without a trailing slash', () => {
    settings.API_BASE_URL = 'http://localhost:8000';
    expect(getActiveBaseUrl()).toBe('http://localhost:8000');
    setActiveBaseUrl('https://cloud.example/');
    expect(getActiveBaseUrl()).toBe('https://cloud.example');
  });

  it('reads the cloud base URL without its trailing slash, empty when unset', () => {
    expect(getCloudBaseUrl()).toBe('');
    settings.CLOUD_API_URL = 'https://cloud.example/';
    expect(getCloudBaseUrl()).toBe('https://cloud.example');
  });
});
