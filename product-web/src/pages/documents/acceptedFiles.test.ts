import { describe, expect, it } from 'vitest';
import { isAcceptedFile, sortOutFiles } from './acceptedFiles';

const DOCX = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

describe('isAcceptedFile', () => {
  it.each([
    ['manual.pdf', 'application/pdf', true],
    ['MANUAL.PDF', '', true],
    ['notes.TxT', '', true],
    ['wiring.docx', '', true],
    ['engine-log', 'text/plain', true],
    ['readme.md', 'text/plain', true],
    ['report', DOCX, true],
    ['parts.csv', 'text/csv', false],
    ['parts.csv', '', false],
    ['scan.pdf.exe', '', false],
    ['pdf', '', false],
    ['old.doc', 'application/msword', false],
    ['', '', false],
  ])('%s (%s) accepted: %s', (name, type, expected) => {
    expect(isAcceptedFile({ name, type })).toBe(expected);
  });
});

describe('sortOutFiles', () => {
  it('keeps the given order on both sides', () => {
    const files = [
      { name: 'b.txt', type: '' },
      { name: 'x.csv', type: '' },
      { name: 'a.pdf', type: '' },
    ];
    const { accepted, refused } = sortOutFiles(files);
    expect(accepted.map((file) => file.name)).toEqual(['b.txt', 'a.pdf']);
    expect(refused.map((file) => file.name)).toEqual(['x.csv']);
  });
});
