import { afterEach, describe, expect, it, vi } from 'vitest';
import { runSyncAndReport } from './sync';

afterEach(() => vi.unstubAllGlobals());

const run = {
  status: 'ok',
  provider: 'folder',
  synced_at: '2025-03-01T10:00:00Z',
  files_count: 2,
  invoices_count: 1,
  transfer_mode: 'mirror',
  remote_root: '/sync',
  pushed_count: 3,
  pulled_count: 0,
  conflicts_count: 0,
  conflicts: [],
};

function answer(body: object) {
  vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify(body), { headers: { 'Content-Type': 'application/json' } })));
}

describe('runSyncAndReport', () => {
  it.each([
    ['empty', { ...run, message: '' }, 'Sync completed successfully.'],
    ['absent', run, 'Sync completed successfully.'],
    ['given', { ...run, message: '3 items pushed' }, '3 items pushed'],
  ])('with the message %s', async (_label, body, message) => {
    answer({ ...body, extra_field: 'dropped' });
    const report = await runSyncAndReport();
    expect(report).toEqual({ ...run, message });
    expect(Object.keys(report)).toHaveLength(12);
  });
});
