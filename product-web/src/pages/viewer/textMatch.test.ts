import { describe, expect, it } from 'vitest';
import { findAll, findPassage, fold } from './textMatch';

// Text items as a PDF page delivers them: lines cut anywhere, odd spacing.
const items = [
  'Raw-Water Cooling',
  'Replace the raw-water impeller every 200 hours or',
  'annually, whichever comes first.',
  'Carry a spare impeller and cover gasket aboard.',
];

describe('finding cited text on a page', () => {
  it('folds case, accents, punctuation and spacing', () => {
    expect(fold('  Écoutez:  RAW-water\nImpeller! ')).toBe('ecoutez raw water impeller');
  });

  it.each([
    ['a passage over two items', 'Replace the raw-water impeller every 200 hours or annually, whichever comes first.', { first: 1, last: 2 }],
    ['a passage in one item', 'Carry a spare impeller and cover gasket aboard.', { first: 3, last: 3 }],
    ['a passage whose ending differs (its opening words still lead there)', 'Replace the raw-water impeller every 200 hours or annually, as the dealer says.', { first: 1, last: 1 }],
    ['text that is not on the page', 'Bleed the fuel system.', null],
    ['an empty passage', ' ... ', null],
  ])('%s', (_name, passage, expected) => {
    expect(findPassage(items, passage)).toEqual(expected);
  });

  it('finds every place a searched word stands', () => {
    expect(findAll(items, 'IMPELLER')).toEqual([
      { first: 1, last: 1 },
      { first: 3, last: 3 },
    ]);
    expect(findAll(items, '   ')).toEqual([]);
  });
});
