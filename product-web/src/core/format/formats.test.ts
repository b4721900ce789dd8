import { afterEach, describe, expect, it, vi } from 'vitest';
import { storageSize } from './sizes';
import {
  formatArchiveDate,
  formatDateRange,
  formatDateTime,
  formatShortDate,
  isBeforeToday,
  isWithinNextWeek,
  parseWireDate,
  toLocalDateKey,
} from './dates';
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

describe('one date form, following the locale', () => {
  it.each([
    ['en-GB', '14 Mar 2025', '14 Mar 2025 – 02 Apr 2025'],
    ['en-US', 'Mar 14, 2025', 'Mar 14, 2025 – Apr 02, 2025'],
    ['de-DE', '14. März 2025', '14. März 2025 – 02. Apr. 2025'],
  ])('in %s: %s', (locale, day, range) => {
    const date = parseWireDate('2025-03-14') as Date;
    expect(formatShortDate(date, locale)).toBe(day);
    expect(formatArchiveDate(date, locale)).toBe(day);
    expect(formatDateTime(new Date(2025, 2, 14, 9, 5), locale)).toMatch(new RegExp(`^${day}, 0?9[:.]05`));
    expect(formatDateRange(date, parseWireDate('2025-04-02') as Date, locale)).toBe(range);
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

describe('storageSize', () => {
  it.each<[number | undefined, string | undefined, string]>([
    [3_250_585, '3.1 MB', '3.1 MB'],
    [972, '0 MB', '972 B'],
    [40_960, '0 MB', '40.0 KB'],
    [0, '0 MB', '0 MB'],
    [undefined, undefined, '0 B'],
    [2048, undefined, '2.0 KB'],
  ])('%s bytes said as %s reads %s', (bytes, text, shown) => {
    expect(storageSize(bytes, text)).toBe(shown);
  });
});

describe('calendar-day rules', () => {
  const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min);
  it.each([
    ['a year before 1000 keeps four digits', at(987, 1, 2), '0987-01-02'],
    ['the last day of a leap February', at(2028, 2, 29, 23, 59), '2028-02-29'],
  ])('day key: %s', (_label, date, key) => {
    expect(toLocalDateKey(date)).toBe(key);
  });

  it.each([
    ['the same time a week on', at(2027, 3, 8, 9), true],
    ['a minute later', at(2027, 3, 8, 9, 1), false],
    ['across the end of a month', at(2027, 3, 1), true],
  ])('within the next week of 1 March 2027, 09:00: %s', (_label, date, within) => {
    expect(isWithinNextWeek(date, at(2027, 3, 1, 9))).toBe(within);
  });

  it.each([
    ['earlier today', at(2027, 3, 1, 8), false],
    ['yesterday late', at(2027, 2, 28, 23, 59), true],
    ['tomorrow', at(2027, 3, 2), false],
  ])('before today (1 March 2027, 09:00): %s', (_label, date, before) => {
    expect(isBeforeToday(date, at(2027, 3, 1, 9))).toBe(before);
  });
});
