import { describe, expect, it } from 'vitest';
import { documentViewerPath, parseViewerSearch } from './viewerLink';

describe('viewer addresses', () => {
  it.each([
    [{ documentId: 7 }, '/viewer/7', { page: 1, highlights: [] }],
    [{ documentId: 7, page: 3, highlights: ['Use SAE 15W-40 oil & filter?', ' '] }, '/viewer/7?page=3&h=Use+SAE+15W-40+oil+%26+filter%3F', { page: 3, highlights: ['Use SAE 15W-40 oil & filter?'] }],
    [{ documentId: 'c0ffee/1', page: 0 }, '/viewer/c0ffee%2F1', { page: 1, highlights: [] }],
  ])('%j travels as %s and back', (target, path, parsed) => {
    expect(documentViewerPath(target)).toBe(path);
    expect(parseViewerSearch(path.slice(path.indexOf('?') >= 0 ? path.indexOf('?') : path.length))).toEqual(parsed);
  });

  it('reads a page that is not a positive whole number as the first', () => {
    expect(parseViewerSearch('?page=-2').page).toBe(1);
    expect(parseViewerSearch('?page=abc').page).toBe(1);
  });
});
