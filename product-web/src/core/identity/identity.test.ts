import { describe, expect, it } from 'vitest';
import { isLocalIdentityEndpoint } from './identity';

describe('isLocalIdentityEndpoint', () => {
  it.each([
    ['http://localhost:8000/identity', true],
    ['http://127.0.0.1:8000/identity', true],
    ['http://[::1]:8000/identity', true],
    ['https://cloud.example/identity', false],
    ['http://localhost.cloud.example/identity', false],
    ['http://127.0.0.1.example/identity', false],
    ['not a url', false],
    [undefined, false],
  ])('%s', (endpoint, local) => {
    expect(isLocalIdentityEndpoint(endpoint)).toBe(local);
  });
});
