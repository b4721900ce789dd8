import { describe, expect, it } from 'vitest';
import type { DocumentRecord } from '../../core/api/records';
import { categoryOf, countLabel, libraryRows, ocrProgressLabel, rowFromRecord } from './documentRows';

const record = (id: number, overrides: Partial<DocumentRecord> = {}): DocumentRecord => ({
  id,
  filename: `doc-${id}.pdf`,
  file_type: 'application/pdf',
  system_tag: 'Engines',
  upload_date: '2024-05-01T10:00:00Z',
  local_path: null,
  ...overrides,
});

describe('libraryRows', () => {
  it('keeps library documents only, newest first', () => {
    const rows = libraryRows([
      record(1, { upload_date: '2024-01-01T00:00:00Z' }),
      record(2, { source: 'maintenance', upload_date: '2024-09-01T00:00:00Z' }),
      record(3, { source: '', upload_date: '2024-03-01T00:00:00Z' }),
      record(4, { source: 'documents', upload_date: '2024-06-01T00:00:00Z' }),
    ]);
    expect(rows.map((row) => row.id)).toEqual([4, 3, 1]);
    expect(rows.every((row) => row.status === 'complete')).toBe(true);
  });
});

describe('categoryOf', () => {
  it.each([
    [{ system_tag: 'HVAC', equipment: 'Chiller' }, 'HVAC'],
    [{ system_tag: '', equipment: 'Chiller' }, 'Chiller'],
    [{ system_tag: '' }, 'General'],
  ])('%o shows %s', (overrides, expected) => {
    expect(categoryOf(rowFromRecord(record(1, overrides)))).toBe(expected);
  });
});

describe('countLabel', () => {
  it.each([
    [0, '0 files'],
    [1, '1 file'],
    [2, '2 files'],
  ])('%i rows read %s', (count, expected) => {
    expect(countLabel(count)).toBe(expected);
  });
});

describe('ocrProgressLabel', () => {
  it.each([
    ['the page being read, counted from 1', { text_status: 'indexing', ocr_progress: { done: 11, pages: 80 } }, 'OCR page 12 of 80'],
    ['the last page while it is read', { text_status: 'indexing', ocr_progress: { done: 80, pages: 80 } }, 'OCR page 80 of 80'],
    ['nothing before the pages are counted', { text_status: 'indexing' }, null],
    ['nothing once read', { text_status: 'complete', ocr_progress: { done: 80, pages: 80 } }, null],
    ['nothing for a malformed count', { text_status: 'indexing', ocr_progress: { done: 'x', pages: 0 } }, null],
  ] as const)('%s', (_, overrides, expected) => {
    expect(ocrProgressLabel(rowFromRecord(record(1, overrides as Partial<DocumentRecord>)).text)).toBe(expected);
  });
});
