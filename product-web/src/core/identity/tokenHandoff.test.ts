import { getCurrentUser } from 'aws-amplify/auth';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { configureIdentity, getAuthToken } from './identity';
import { applyTokenHandoff, hasStoredSession } from './tokenHandoff';

const CLIENT = 'CognitoIdentityServiceProvider.keelory-desktop';

function fakeJwt(claims: Record<string, unknown>): string {
  const part = (value: object) => btoa(JSON.stringify(value)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
  return `${part({ alg: 'RS256', kid: 'k1' })}.${part(claims)}.c2ln`;
}

function openWithFragment(fragment: string) {
  window.history.replaceState(null, '', `/documents?tab=all${fragment}`);
}

const handoffFragment = (value: object) => `#tokens=${encodeURIComponent(btoa(JSON.stringify(value)))}`;

beforeAll(() => configureIdentity());
afterEach(() => localStorage.clear());

describe('applyTokenHandoff', () => {
  it('stores the session under the identity client keys, which the client then reads back', async () => {
    const exp = Math.floor(Date.now() / 1000) + 3600;
    const idToken = fakeJwt({ sub: 'sub-7', 'cognito:username': 'mate@example.com', email: 'mate@example.com', token_use: 'id', exp, aud: 'keelory-desktop' });
    const accessToken = fakeJwt({ sub: 'sub-7', username: 'mate@example.com', token_use: 'access', exp, client_id: 'keelory-desktop' });
    openWithFragment(handoffFragment({ username: 'mate@example.com', idToken, accessToken, refreshToken: 'r-1' }));

    applyTokenHandoff();

    expect(localStorage.getItem(`${CLIENT}.LastAuthUser`)).toBe('mate@example.com');
    expect(localStorage.getItem(`${CLIENT}.mate@example.com.idToken`)).toBe(idToken);
    expect(localStorage.getItem(`${CLIENT}.mate@example.com.accessToken`)).toBe(accessToken);
    expect(localStorage.getItem(`${CLIENT}.mate@example.com.refreshToken`)).toBe('r-1');
    expect(localStorage.getItem(`${CLIENT}.mate@example.com.clockDrift`)).toBe('0');
    expect(`${window.location.pathname}${window.location.search}${window.location.hash}`).toBe('/documents?tab=all');

    expect(await getAuthToken()).toBe(idToken);
    await expect(getCurrentUser()).resolves.toMatchObject({ username: 'mate@example.com', userId: 'sub-7' });
  });

  it.each([
    ['an object without username', handoffFragment({ idToken: 'x' })],
    ['text that is not base64', '#tokens=%%%not-base64'],
    ['base64 of something that is not JSON', `#tokens=${btoa('not json')}`],
  ])('drops %s silently and still clears the fragment', (_label, fragment) => {
    openWithFragment(fragment);
    expect(() => applyTokenHandoff()).not.toThrow();
    expect(localStorage.length).toBe(0);
    expect(window.location.hash).toBe('');
    expect(window.location.pathname).toBe('/documents');
  });

  it('keeps a clock drift given as a number, and leaves any other fragment alone', () => {
    openWithFragment(handoffFragment({ username: 'u', clockDrift: -1250 }));
    applyTokenHandoff();
    expect(localStorage.getItem(`${CLIENT}.u.clockDrift`)).toBe('-1250');

    openWithFragment('#section-2');
    applyTokenHandoff();
    expect(window.location.hash).toBe('#section-2');
  });
});

describe('hasStoredSession', () => {
  it('sees a stored user or a hand-over in the address, and nothing else', () => {
    window.history.replaceState(null, '', '/login');
    expect(hasStoredSession()).toBe(false);
    localStorage.setItem('CognitoIdentityServiceProvider.another-client.LastAuthUser', 'x@example.com');
    expect(hasStoredSession()).toBe(false);
    localStorage.setItem(`${CLIENT}.LastAuthUser`, 'mate@example.com');
    expect(hasStoredSession()).toBe(true);
    localStorage.clear();
    openWithFragment(handoffFragment({ username: 'mate@example.com' }));
    expect(hasStoredSession()).toBe(true);
    window.history.replaceState(null, '', '/login');
  });
});
