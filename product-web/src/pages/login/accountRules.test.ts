import { describe, expect, it } from 'vitest';
import { isPlausibleEmail } from './accountRules';

describe('isPlausibleEmail', () => {
  it.each([
    ['skipper@example.com', true],
    ['first.mate+log@harbour.co.uk', true],
    ['skipper@harbour', false],
    ['skipper.example.com', false],
    ['@example.com', false],
    ['skip per@example.com', false],
    ['skipper@@example.com', false],
    ['skipper@example..com', false],
    ['skipper@.example.com', false],
    ['"skipper"@example.com', false],
    [`${'a'.repeat(250)}@b.co`, false],
  ])('%s: %s', (email, plausible) => {
    expect(isPlausibleEmail(email)).toBe(plausible);
  });
});
