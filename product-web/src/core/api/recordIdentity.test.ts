import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeService, json } from '../../test/fakeService';
import {
  acceptMaintenanceDraft,
  completeMaintenanceTask,
  deleteMaintenanceRecord,
  editMaintenanceDraft,
  rescheduleMaintenanceTask,
} from '../../data/maintenance';
import { deleteServiceLog, updateServiceLog } from '../../data/serviceLogs';
import { apiClient, isRecordChanged, SYNC_ID_HEADER, type RecordRef } from './ApiClient';
import { deleteChatSession, sendChatMessage } from './chat';
import { onConnectivitySwitch, prepareForConnectivitySwitch, switchesDelivered } from '../settings/connectivitySwitch';
import { setActiveBaseUrl } from '../settings/endpoints';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const CHANGED = 'This record changed while the connection switched. Reload and try again.';
const log = { system: 'Plumbing', technician: 'Self', details: 'Joker valve' };

// Every write of a record, as the pages call it, with the route it must reach.
const writes: [string, string, (record: RecordRef) => Promise<unknown>][] = [
  ['document deletion', 'DELETE /documents/7', (record) => apiClient.deleteDocument(record)],
  ['draft acceptance', 'PATCH /maintenance/drafts/7/accept', (record) => acceptMaintenanceDraft(record)],
  ['draft edit', 'PATCH /maintenance/drafts/7/edit', (record) => editMaintenanceDraft(record, { summary: 'Anodes' })],
  ['task completion', 'PATCH /maintenance/tasks/7/complete', (record) => completeMaintenanceTask(record)],
  ['task reschedule', 'PATCH /maintenance/tasks/7/reschedule', (record) => rescheduleMaintenanceTask(record, '2027-01-02')],
  ['maintenance record deletion', 'DELETE /maintenance/7', (record) => deleteMaintenanceRecord(record)],
  ['service log edit', 'PUT /service-logs/7', (record) => updateServiceLog(record, log)],
  ['service log deletion', 'DELETE /service-logs/7', (record) => deleteServiceLog(record)],
  ['chat session deletion', 'DELETE /chat/history/7', (record) => deleteChatSession({ session_id: String(record.id), sync_id: record.sync_id })],
  ['question in a session', 'POST /chat/', (record) => sendChatMessage('Oil grade?', { session_id: String(record.id), sync_id: record.sync_id }, 'online', null)],
];

describe('writes name their record', () => {
  it.each(writes)('%s sends the sync_id it was given, and no header without one', async (_label, route, write) => {
    const service = fakeService({ [route]: () => ({ id: 7 }) });
    await write({ id: 7, sync_id: 'a1b2' });
    await write({ id: 7 });
    const [method, path] = route.split(' ');
    const [named, bare] = service.calls(method, path);
    expect(named.headers[SYNC_ID_HEADER]).toBe('a1b2');
    expect(bare.headers).not.toHaveProperty(SYNC_ID_HEADER);
  });

  it('reports a refusal of a write on another record as such, with the service reason as its message', async () => {
    fakeService({ 'DELETE /documents/7': () => json({ detail: CHANGED }, 409) });
    const failure: unknown = await apiClient.deleteDocument({ id: 7, sync_id: 'a1b2' }).catch((error: unknown) => error);
    expect(isRecordChanged(failure)).toBe(true);
    expect((failure as Error).message).toBe(CHANGED);
  });
});

describe('connectivity switch', () => {
  it('is announced when the active service changes, not when a probe confirms it, and names the side', async () => {
    const heard = vi.fn();
    setActiveBaseUrl('https://cloud.test');
    const stop = onConnectivitySwitch(heard);
    setActiveBaseUrl('https://cloud.test/');
    setActiveBaseUrl('http://localhost:8000');
    await switchesDelivered();
    stop();
    setActiveBaseUrl('https://cloud.test');
    await switchesDelivered();
    expect(heard).toHaveBeenCalledTimes(1);
    expect(heard).toHaveBeenCalledWith({ to: 'offline', baseUrl: 'http://localhost:8000', previousBaseUrl: 'https://cloud.test' });
  });

  it('reaches its listeners only after the preparations are done, in the order of the switches, even when one fails', async () => {
    const events: string[] = [];
    const tokens = deferred<void>();
    const stops = [
      prepareForConnectivitySwitch(async ({ baseUrl }) => {
        events.push(`prepare ${baseUrl}`);
        if (baseUrl === 'http://localhost:8000') await tokens.promise;
      }),
      prepareForConnectivitySwitch(() => {
        throw new Error('no identity client');
      }),
      onConnectivitySwitch(({ baseUrl }) => events.push(`heard ${baseUrl}`)),
    ];
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    setActiveBaseUrl('https://cloud.test');
    setActiveBaseUrl('http://localhost:8000');
    setActiveBaseUrl('https://cloud.test');
    await Promise.resolve();
    expect(events).toEqual(['prepare http://localhost:8000']);
    tokens.resolve();
    await switchesDelivered();
    expect(events).toEqual([
      'prepare http://localhost:8000',
      'heard http://localhost:8000',
      'prepare https://cloud.test',
      'heard https://cloud.test',
    ]);
    for (const stop of stops) stop();
  });
});
