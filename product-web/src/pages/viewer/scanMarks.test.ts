import { describe, expect, it } from 'vitest';
import { citedBoxes, scanWordsOf, type ScanWord } from './scanMarks';

// Two lines of a scanned page: words 0.1 wide, lines 0.02 high.
const word = (text: string, column: number, line: number): ScanWord => ({
  text,
  uncertain: false,
  x: 0.1 + column * 0.12,
  y: 0.2 + line * 0.03,
  width: 0.1,
  height: 0.02,
});
const page = [
  word('Change', 0, 0), word('gearbox', 1, 0), word('oil', 2, 0), word('every', 3, 0),
  word('300', 0, 1), word('hours.', 1, 1), word('Check', 2, 1), word('belts.', 3, 1),
];

describe('citedBoxes', () => {
  it('boxes a passage line by line over the words it covers', () => {
    const boxes = citedBoxes(page, ['gearbox oil every 300 hours']);
    expect(boxes).toHaveLength(2);
    expect(boxes[0].left).toBeCloseTo(0.22);
    expect(boxes[0].left + boxes[0].width).toBeCloseTo(0.56);
    expect(boxes[0].top).toBeCloseTo(0.2);
    expect(boxes[1].left).toBeCloseTo(0.1);
    expect(boxes[1].left + boxes[1].width).toBeCloseTo(0.32);
    expect(boxes[1].top).toBeCloseTo(0.23);
  });

  it('marks nothing for a passage the page does not hold, and each passage found', () => {
    expect(citedBoxes(page, ['Replace the impeller'])).toEqual([]);
    expect(citedBoxes(page, ['Check belts', 'Change gearbox'])).toHaveLength(2);
    expect(citedBoxes([], ['Change gearbox oil'])).toEqual([]);
  });
});

describe('scanWordsOf', () => {
  it('keeps well-formed words only', () => {
    expect(scanWordsOf({ words: [page[0], { text: 'x' }, null] })).toEqual([page[0]]);
    expect(scanWordsOf(null)).toEqual([]);
    expect(scanWordsOf({ words: 'no' })).toEqual([]);
  });
});
