import { describe, expect, it } from 'vitest';
import { parseMaxResponse, storageBarWidth } from './settingsValues';

describe('storageBarWidth', () => {
  it.each([
    [500, 0, 0],
    [0, 0, 0],
    [10, -5, 0],
    [0, 1000, 8],
    [50, 1000, 8],
    [79, 1000, 8],
    [100, 1000, 10],
    [125, 1000, 13],
    [124, 1000, 12],
    [500, 1000, 50],
    [1000, 1000, 100],
    [3000, 1000, 100],
    [undefined, 1000, 8],
    [500, undefined, 0],
  ])('part %s of total %s is %i %%', (part, total, expected) => {
    expect(storageBarWidth(part, total)).toBe(expected);
  });
});

describe('parseMaxResponse', () => {
  it.each([
    ['2048', 2048],
    ['12.7', 12],
    ['-40', -40],
    ['  64', 64],
    ['300tokens', 300],
    ['', null],
    ['abc', null],
    ['.5', null],
  ])('"%s" gives %s', (text, expected) => {
    expect(parseMaxResponse(text)).toBe(expected);
  });
});
