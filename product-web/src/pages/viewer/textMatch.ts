// Finding a cited passage, or a searched word, among the pieces of text a
// page is made of (the PDF's text items, or the lines of a Word document).
// Text is compared folded: lower case, letters and digits only, one space
// between words, so that line breaks, hyphens and spacing do not matter.

export function fold(text: string): string {
  return text
    .toLowerCase()
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
}

/** First and last piece (indices, inclusive) covered by one match. */
export interface PieceRange {
  first: number;
  last: number;
}

interface Joined {
  text: string;
  starts: number[]; // where each piece starts in `text`
}

function join(pieces: string[]): Joined {
  let text = '';
  const starts: number[] = [];
  for (const piece of pieces) {
    const folded = fold(piece);
    if (folded && text) text += ' ';
    starts.push(text.length);
    text += folded;
  }
  return { text, starts };
}

function pieceAt(starts: number[], offset: number): number {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const mid = Math.ceil((low + high) / 2);
    if (starts[mid] <= offset) low = mid;
    else high = mid - 1;
  }
  return low;
}

function rangesOf(joined: Joined, needle: string, limit: number): PieceRange[] {
  const ranges: PieceRange[] = [];
  if (!needle) return ranges;
  for (let at = joined.text.indexOf(needle); at >= 0 && ranges.length < limit; at = joined.text.indexOf(needle, at + 1)) {
    ranges.push({ first: pieceAt(joined.starts, at), last: pieceAt(joined.starts, at + needle.length - 1) });
  }
  return ranges;
}

/**
 * Where a cited passage stands. The whole passage first; failing that (text
 * extracted differently, a passage cut at a page's end), its opening or its
 * closing words, so that the reader is at least brought to the right place.
 */
export function findPassage(pieces: string[], passage: string): PieceRange | null {
  const joined = join(pieces);
  const words = fold(passage).split(' ').filter(Boolean);
  if (words.length === 0) return null;
  const attempts = [words.join(' ')];
  if (words.length > 8) attempts.push(words.slice(0, 8).join(' '), words.slice(-8).join(' '));
  for (const attempt of attempts) {
    const [range] = rangesOf(joined, attempt, 1);
    if (range) return range;
  }
  return null;
}

/** Every place the searched text stands (at most `limit`). */
export function findAll(pieces: string[], query: string, limit = 200): PieceRange[] {
  return rangesOf(join(pieces), fold(query), limit);
}
