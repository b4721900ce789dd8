import { describe, expect, it } from 'vitest';
import { getAppConfig, usesLocalSignInService } from './appConfig';

describe('usesLocalSignInService', () => {
  it.each([
    ['http://localhost:8000/identity', true],
    ['http://127.0.0.1:8000/identity', true],
    ['http://[::1]:8000/identity', true],
    [undefined, false],
    ['https://cognito-idp.eu-west-2.amazonaws.com/', false],
    ['http://localhost.example.net/identity', false],
    ['not an address', false],
  ])('%s: %s', (endpoint, local) => {
    expect(usesLocalSignInService({ ...getAppConfig(), cognitoUserPoolEndpoint: endpoint })).toBe(local);
  });
});
