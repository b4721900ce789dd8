import { describe, expect, it } from 'vitest';
import { decodeJwtPayload } from './jwt';

const b64url = (json: string) => btoa(json).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

describe('decodeJwtPayload', () => {
  it('reads a base64url payload without padding, including - and _ characters', () => {
    // This note makes the url-safe payload carry both "-" and "_".
    const claims = { sub: 'u-1', email: 'a@b.c', note: '>>>???', exp: 1700000000 };
    const encoded = b64url(JSON.stringify(claims));
    expect(encoded).toMatch(/-/);
    expect(encoded).toMatch(/_/);
    expect(decodeJwtPayload(`h.${encoded}.sig`)).toEqual(claims);
  });

  it.each([
    ['no token', null],
    ['empty token', ''],
    ['no second part', 'onlyonepart'],
    ['payload not base64', 'h.%%%.s'],
    ['payload not JSON', `h.${b64url('not json')}.s`],
    ['payload a JSON array', `h.${b64url('[1,2]')}.s`],
  ])('%s gives null', (_label, token) => {
    expect(decodeJwtPayload(token)).toBeNull();
  });
});
