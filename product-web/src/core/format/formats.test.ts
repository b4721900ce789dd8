import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatArchiveDate, formatLongUsDate, parseWireDate, toLocalDateKey } from './dates';
import { formatPounds } from './money';

afterEach(() => {
  vi.unstubAllEnvs();
});

describe('formatPounds', () => {
  it.each([
    [12.5, 'en-GB', '£12.50'],
    [3.14159, 'en-GB', '£3.142'],
    [0, 'en-GB', '£0.00'],
    [1234567.8, 'en-GB', '£1,234,567.80'],
    [1234.5, 'de-DE', '£1.234,50'],
  ])('%d in %s is %s', (amount, locale, expected) => {
    expect(formatPounds(amount, locale)).toBe(expected);
  });
});

describe('formatLongUsDate', () => {
  it.each([
    ['2025-03-14', 'March 14th, 2025'],
    ['2025-03-01', 'March 1st, 2025'],
    ['2025-03-02', 'March 2nd, 2025'],
    ['2025-03-03', 'March 3rd, 2025'],
    ['2025-03-11', 'March 11th, 2025'],
    ['2025-03-22', 'March 22nd, 2025'],
  ])('%s reads %s', (text, expected) => {
    expect(formatLongUsDate(parseWireDate(text) as Date)).toBe(expected);
  });
});

describe('date-only texts are calendar days wherever the user is', () => {
  it.each(['America/Los_Angeles', 'Europe/London', 'Pacific/Auckland'])('in %s', (zone) => {
    // The platform reads the time zone from TZ at each change.
    vi.stubEnv('TZ', zone);
    const date = parseWireDate('2027-04-03') as Date;
    expect(toLocalDateKey(date)).toBe('2027-04-03');
    expect(formatArchiveDate(date, 'en-GB')).toBe('03 Apr 2027');
  });

  it('reads date-times as instants and refuses what is not a date', () => {
    expect(parseWireDate('2026-12-14T09:12:05Z')?.toISOString()).toBe('2026-12-14T09:12:05.000Z');
    expect(parseWireDate('soon')).toBeNull();
    expect(parseWireDate(undefined)).toBeNull();
  });
});
