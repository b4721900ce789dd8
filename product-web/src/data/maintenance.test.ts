import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeService, json } from '../test/fakeService';
import {
  buildAddBody,
  buildEditBody,
  getMaintenanceCalendar,
  getMaintenanceDrafts,
  InvoiceUploadError,
  rescheduleMaintenanceTask,
  toMaintenanceRecord,
  uploadMaintenanceInvoice,
  type MaintenanceEdit,
  type MaintenanceEntry,
  type MaintenanceTask,
} from './maintenance';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('toMaintenanceRecord', () => {
  it.each<[string, Partial<MaintenanceTask>, Record<string, unknown>]>([
    [
      'last completion wins the date; equipment, technician and cost kept',
      { last_completed_date: '2026-04-03', next_due_date: '2027-04-03', upload_date: '2026-04-04T09:00:00Z', equipment: 'Engines', technician: 'Solent Marine', cost: 412.5 },
      { date: '2026-04-03', system: 'Engines', equipment: 'Engines', technician: 'Solent Marine', cost: 412.5 },
    ],
    ['only the next due date', { next_due_date: '2027-04-03' }, { date: '2027-04-03' }],
    ['an empty completion falls to the upload date', { last_completed_date: '', upload_date: '2026-01-01T00:00:00Z' }, { date: '2026-01-01T00:00:00Z' }],
    [
      'no equipment: system "General", equipment stays missing; no technician: empty; null cost: 0',
      { equipment: null, technician: null, cost: null },
      { system: 'General', equipment: undefined, technician: '', cost: 0 },
    ],
    ['a cost of 0 stays 0', { cost: 0 }, { cost: 0 }],
    ['task without summary: both summary and description are the task', { task: 'Replace impeller' }, { summary: 'Replace impeller', description: 'Replace impeller', task: 'Replace impeller' }],
    ['neither summary nor task', {}, { summary: undefined, description: 'Maintenance task' }],
    ['summary wins over task', { task: 'Impeller', summary: 'Replace the impeller' }, { description: 'Replace the impeller', task: 'Impeller' }],
    ['no invoice is null; a numeric document id becomes text', { invoice_filename: '', document_id: 4 }, { invoice_filename: null, document_id: '4' }],
    ['source document name and page travel along', { document_filename: 'engine.pdf', page_number: 3 }, { document_filename: 'engine.pdf', page_number: 3 }],
    ['an empty interval is kept as a value', { interval: '' }, { interval: '' }],
  ])('%s', (_case, fields, expected) => {
    expect(toMaintenanceRecord({ id: 7, ...fields })).toMatchObject({ id: 7, ...expected });
  });

  it('dates a record that has no date at all with the time it was normalised', () => {
    vi.useFakeTimers({ now: new Date('2026-12-14T09:30:00.123Z') });
    expect(toMaintenanceRecord({ id: 1 }).date).toBe('2026-12-14T09:30:00.123Z');
    expect(toMaintenanceRecord({ id: 1 })).not.toHaveProperty('upload_date');
  });
});

describe('buildAddBody', () => {
  it.each<[string, MaintenanceEntry, Record<string, unknown>]>([
    [
      'a description alone is the task and the summary',
      { description: 'Changed oil', system: 'Propulsion', technician: 'Solent Marine', cost: 80, date: '2026-04-03' },
      { task: 'Changed oil', summary: 'Changed oil', interval: 'monthly', equipment: 'Propulsion', status: 'confirmed', technician: 'Solent Marine', cost: 80, service_date: '2026-04-03' },
    ],
    [
      'empty texts fall back; an empty technician is null; a cost of 0 is sent as 0',
      { description: '', system: '', technician: '', cost: 0 },
      { task: 'Manual maintenance entry', summary: 'Manual maintenance entry', equipment: 'General', technician: null, cost: 0 },
    ],
    ['no cost is null', { description: 'x' }, { cost: null }],
    [
      'summary and description are preferred in opposite ways',
      { summary: 'Short', description: 'Long description', equipment: 'Main engine', system: 'Propulsion', interval: 'yearly', status: 'draft' },
      { task: 'Short', summary: 'Long description', equipment: 'Main engine', interval: 'yearly', status: 'draft' },
    ],
    ['the uploaded invoice is named', { description: 'x', invoice_filename: 'invoice-1042.pdf' }, { invoice_filename: 'invoice-1042.pdf' }],
  ])('%s', (_case, entry, expected) => {
    const body = buildAddBody(entry);
    expect(body).toMatchObject(expected);
    for (const key of ['task', 'interval', 'equipment', 'status', 'summary', 'technician', 'cost']) expect(body).toHaveProperty(key);
  });

  it('sends no service date or invoice key when the entry has none', () => {
    const text = JSON.stringify(buildAddBody({ description: 'x', date: '', invoice_filename: null }));
    expect(text).not.toContain('service_date');
    expect(text).not.toContain('invoice_filename');
  });
});

describe('buildEditBody', () => {
  const draft = toMaintenanceRecord({ id: 3, task: 'Impeller', summary: 'Replace the impeller', interval: 'Every 250 hours', equipment: 'Engines', status: 'draft' });
  it.each<[string, MaintenanceEdit, Record<string, unknown>]>([
    ['the review page edits the summary; the task stays', { ...draft, summary: 'Replace impeller and gasket' }, { task: 'Impeller', summary: 'Replace impeller and gasket' }],
    ['the hub edits the task; the summary stays', { ...draft, task: 'Impeller and gasket' }, { task: 'Impeller and gasket', summary: 'Replace the impeller' }],
    ['a cleared summary sends the previous one (through the description)', { ...draft, summary: '' }, { summary: 'Replace the impeller' }],
    ['a cleared equipment sends the record\'s system', { ...draft, equipment: '' }, { equipment: 'Engines' }],
    ['a cleared interval is sent as the empty text', { ...draft, interval: '' }, { interval: '' }],
    ['a draft without a task takes the new summary as its task', { ...toMaintenanceRecord({ id: 4, summary: 'Old' }), summary: 'New' }, { task: 'New', summary: 'New' }],
  ])('%s', (_case, changes, expected) => {
    expect(buildEditBody(changes)).toMatchObject(expected);
  });

  it('leaves absent keys out of the JSON', () => {
    expect(JSON.parse(JSON.stringify(buildEditBody({ summary: 'Only this' })))).toEqual({ task: 'Only this', summary: 'Only this' });
  });
});

describe('requests', () => {
  it('reschedules with a form-encoded date query and an empty body, and fails on a list of another shape', async () => {
    const service = fakeService({
      'PATCH /maintenance/tasks/17/reschedule': () => json({ id: 17 }),
      'GET /maintenance/calendar': () => json({ not: 'a list' }),
      'GET /maintenance/drafts': () => json([{ id: 1, summary: 'a' }, { id: 2, task: 'b' }]),
    });
    await rescheduleMaintenanceTask({ id: 17 }, '2027-01-02');
    const [call] = service.calls('PATCH', '/maintenance/tasks/17/reschedule');
    expect(call.path).toBe('/maintenance/tasks/17/reschedule?new_date=2027-01-02');
    // Zero bytes rather than none: see ApiClient.patch.
    expect(call.text).toBe('');
    await expect(getMaintenanceCalendar()).rejects.toThrow();
    expect((await getMaintenanceDrafts()).map((record) => record.description)).toEqual(['a', 'b']);
  });

  it('uploads an invoice as a multipart form to the local server, and keeps the reason of a refusal', async () => {
    const service = fakeService({
      'POST /maintenance/upload': (request) =>
        (request.form?.get('file') as File).name === 'notes.txt'
          ? json({ detail: 'This file does not look like an invoice' }, 422)
          : json({ invoice_filename: 'inv-1.pdf', extracted_fields: { total_cost: 12 } }),
    });
    const answer = await uploadMaintenanceInvoice(new File(['%PDF'], 'invoice 1042.pdf', { type: 'application/pdf' }));
    expect(answer.extracted_fields?.total_cost).toBe(12);
    const [call] = service.requests;
    expect(call.url).toBe('http://localhost:8000/maintenance/upload');
    expect(call.headers['Content-Type']).toBeUndefined();
    expect((call.form?.get('file') as File).name).toBe('invoice 1042.pdf');

    const refused = uploadMaintenanceInvoice(new File(['x'], 'notes.txt'));
    await expect(refused).rejects.toThrow('Failed to upload invoice');
    await expect(refused).rejects.toMatchObject({ reason: 'This file does not look like an invoice' });
    await expect(refused).rejects.toBeInstanceOf(InvoiceUploadError);
  });
});
