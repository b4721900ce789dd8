import { beforeEach, describe, expect, it, vi } from 'vitest';

const amplify = vi.hoisted(() => ({ signIn: vi.fn(), fetchAuthSession: vi.fn() }));
vi.mock('aws-amplify/auth', () => amplify);
const local = vi.hoisted(() => ({ value: true }));
vi.mock('../settings/appConfig', async (original) => ({
  ...(await original<typeof import('../settings/appConfig')>()),
  usesLocalSignInService: () => local.value,
}));

import { refreshIdentityTokens, signInWithPassword } from './identity';

const refusal = (name: string) => Object.assign(new Error(name), { name });
const flows = () => amplify.signIn.mock.calls.map(([input]) => input.options?.authFlowType ?? 'USER_SRP_AUTH');

beforeEach(() => {
  amplify.signIn.mockReset();
  amplify.fetchAuthSession.mockReset();
});

describe('signInWithPassword', () => {
  it.each([
    ['the desktop\'s own service takes the password', true, [{ isSignedIn: true }], ['USER_PASSWORD_AUTH']],
    ['another service gets SRP', false, [{ isSignedIn: true }], ['USER_SRP_AUTH']],
    ['a loopback service without the flow gets SRP next', true, [refusal('InvalidParameterException'), { isSignedIn: true }], ['USER_PASSWORD_AUTH', 'USER_SRP_AUTH']],
  ])('%s', async (_label, isLocal, answers, expected) => {
    local.value = isLocal;
    for (const answer of answers) {
      if (answer instanceof Error) amplify.signIn.mockRejectedValueOnce(answer);
      else amplify.signIn.mockResolvedValueOnce(answer);
    }
    await expect(signInWithPassword('mate@example.com', 'long password')).resolves.toEqual({ isSignedIn: true });
    expect(flows()).toEqual(expected);
  });

  it('passes a wrong password on without trying again', async () => {
    local.value = true;
    amplify.signIn.mockRejectedValueOnce(refusal('NotAuthorizedException'));
    await expect(signInWithPassword('mate@example.com', 'wrong')).rejects.toThrow('NotAuthorizedException');
    expect(flows()).toEqual(['USER_PASSWORD_AUTH']);
  });
});

describe('refreshIdentityTokens', () => {
  it('forces a refresh and never fails', async () => {
    amplify.fetchAuthSession.mockRejectedValueOnce(refusal('NetworkError'));
    await expect(refreshIdentityTokens()).resolves.toBeUndefined();
    expect(amplify.fetchAuthSession).toHaveBeenCalledWith({ forceRefresh: true });
  });
});
