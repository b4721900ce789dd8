import { describe, expect, it } from 'vitest';
import type { ChatReference } from '../../core/api/records';
import { isOpenableReference, referenceLabel, serviceLogPath } from './references';

describe('referenceLabel', () => {
  it.each<[string, ChatReference, string]>([
    ['label trimmed', { label: '  Engine manual p.4 ', source_name: 'engine.pdf' }, 'Engine manual p.4'],
    ['blank label falls back to the source name', { label: '   ', source_name: ' engine.pdf ' }, 'engine.pdf'],
    ['nothing usable', { label: ' ' }, 'Referenced document'],
    ['no fields at all', {}, 'Referenced document'],
  ])('%s', (_case, reference, expected) => {
    expect(referenceLabel(reference)).toBe(expected);
  });
});

describe('isOpenableReference', () => {
  it.each<[string, ChatReference, boolean]>([
    ['numeric id', { source_id: 7 }, true],
    ['id as text holding a number', { source_id: '12' }, true],
    ['no id', { source_name: 'manual.pdf' }, false],
    ['id that is not a number', { source_id: 'abc' }, false],
    ['empty id text', { source_id: '  ' }, false],
    ['maintenance record pointing at a PDF', { source_type: 'maintenance', source_id: 3, source_name: 'Invoice.PDF ' }, true],
    ['maintenance record without a PDF', { source_type: ' Maintenance ', source_id: 3, source_name: 'Oil change' }, false],
    ['maintenance record without a name', { source_type: 'maintenance', source_id: 3 }, false],
    ['document without a PDF name', { source_type: 'document', source_id: 3, source_name: 'notes.txt' }, true],
  ])('%s', (_case, reference, expected) => {
    expect(isOpenableReference(reference)).toBe(expected);
  });
});

describe('serviceLogPath', () => {
  it.each<[string, ChatReference, string | null]>([
    ['a service log opens its own page', { source_type: 'service_log', source_id: 5, source_name: 'Service log' }, '/servicelogs/5'],
    ['a document is not a service log', { source_type: 'document', source_id: 5 }, null],
    ['a service log without an id', { source_type: 'service_log' }, null],
  ])('%s', (_case, reference, expected) => {
    expect(serviceLogPath(reference)).toBe(expected);
  });
});
