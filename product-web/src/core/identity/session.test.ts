import { describe, expect, it, vi } from 'vitest';

const amplify = vi.hoisted(() => ({ getCurrentUser: vi.fn(), fetchUserAttributes: vi.fn(), fetchAuthSession: vi.fn() }));
vi.mock('aws-amplify/auth', () => amplify);

import { buildAuthUser, issuedOnThisComputer, loadSession } from './session';

const token = (claims: object) => `h.${btoa(JSON.stringify(claims))}.s`;

describe('buildAuthUser', () => {
  it.each([
    ['attribute e-mail wins', { email: 'attr@x.io' }, { email: 'claim@x.io' }, 'login@x.io', 'attr@x.io'],
    ['then the token claim', {}, { email: 'claim@x.io' }, 'login@x.io', 'claim@x.io'],
    ['then the login id', {}, {}, 'login@x.io', 'login@x.io'],
    ['else empty', {}, {}, undefined, ''],
  ])('%s', (_label, attributes, claims, loginId, email) => {
    const user = buildAuthUser({ userId: 'uid', loginId, attributes, token: token(claims) });
    expect(user.profile.email).toBe(email);
  });

  it('overlays claims by attributes, takes sub from the token, and exp only when numeric', () => {
    const user = buildAuthUser({
      userId: 'client-uid',
      loginId: undefined,
      attributes: { name: 'Attr Name' },
      token: token({ sub: 'token-sub', name: 'Claim Name', exp: 1_800_000_000 }),
    });
    expect(user).toEqual({ profile: { sub: 'token-sub', name: 'Attr Name', exp: 1_800_000_000, email: '' }, expires_at: 1_800_000_000 });
    const noExp = buildAuthUser({ userId: 'client-uid', loginId: undefined, attributes: {}, token: token({ exp: 'soon' }) });
    expect(noExp.expires_at).toBeUndefined();
    expect(noExp.profile.sub).toBe('client-uid');
  });
});

describe('loadSession', () => {
  it.each([
    ['nobody signed in is no error', 'User needs to be authenticated to call this API.', null],
    ['any other failure is', 'Network error', { message: 'Network error' }],
  ])('%s', async (_label, message, error) => {
    amplify.getCurrentUser.mockRejectedValue(new Error(message));
    amplify.fetchUserAttributes.mockRejectedValue(new Error(message));
    amplify.fetchAuthSession.mockResolvedValue({});
    await expect(loadSession()).resolves.toEqual({ user: null, error });
  });
});

describe('issuedOnThisComputer', () => {
  const config = (endpoint?: string) => ({
    cognitoUserPoolId: 'local_keelory',
    cognitoClientId: 'keelory-desktop',
    cognitoUserPoolEndpoint: endpoint,
    redirectUri: '',
    logoutUri: '',
  });
  it.each([
    ['the desktop service\'s own token', 'http://localhost:8000/identity', 'http://localhost:8000/identity/local_keelory', true],
    ['the cloud\'s token', 'http://localhost:8000/identity', 'https://cloud.example/identity/eu-west-1_fleet', false],
    ['a look-alike issuer', 'http://localhost:8000/identity', 'http://localhost:8000/identity-x/pool', false],
    ['a build signing in at the cloud', 'https://cloud.example/identity', 'https://cloud.example/identity/eu-west-1_fleet', false],
    ['no endpoint set', undefined, 'http://localhost:8000/identity/local_keelory', false],
  ])('%s', (_label, endpoint, iss, expected) => {
    expect(issuedOnThisComputer(token({ iss }), config(endpoint))).toBe(expected);
  });
});
