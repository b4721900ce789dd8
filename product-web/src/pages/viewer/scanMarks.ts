// Marking a cited passage on a scanned page, which has no text layer of its
// own: the passage is found among the words the server recognised on the
// page image, and boxes are drawn over those words where they stand.
import { findPassage } from './textMatch';

/** A recognised word, its place in fractions of the page from the top left. */
export interface ScanWord {
  text: string;
  uncertain: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A box over the page, in fractions of its width and height. */
export interface MarkBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

const isWord = (value: unknown): value is ScanWord => {
  const word = value as ScanWord;
  return (
    typeof word?.text === 'string' &&
    [word.x, word.y, word.width, word.height].every((n) => typeof n === 'number' && Number.isFinite(n))
  );
};

/** The well-formed words of a page-words answer; nothing for anything else. */
export function scanWordsOf(body: unknown): ScanWord[] {
  const words = (body as { words?: unknown })?.words;
  return Array.isArray(words) ? words.filter(isWord) : [];
}

/**
 * Boxes over each cited passage found among the page's words, one per line
 * of words it runs over (a new line where a word stands below the last or
 * back to its left).
 */
export function citedBoxes(words: ScanWord[], passages: string[]): MarkBox[] {
  const boxes: MarkBox[] = [];
  const texts = words.map((word) => word.text);
  for (const passage of passages) {
    const range = findPassage(texts, passage);
    if (!range) continue;
    let box: MarkBox | null = null;
    let lastRight = -1;
    for (let i = range.first; i <= range.last; i += 1) {
      const word = words[i];
      const centre = word.y + word.height / 2;
      const sameLine = box !== null && centre > box.top && centre < box.top + box.height && word.x >= lastRight - 0.01;
      if (box && sameLine) {
        const right = Math.max(box.left + box.width, word.x + word.width);
        const top = Math.min(box.top, word.y);
        const bottom = Math.max(box.top + box.height, word.y + word.height);
        box = { left: box.left, top, width: right - box.left, height: bottom - top };
      } else {
        if (box) boxes.push(box);
        box = { left: word.x, top: word.y, width: word.width, height: word.height };
      }
      lastRight = word.x + word.width;
    }
    if (box) boxes.push(box);
  }
  return boxes;
}
