import { describe, expect, it } from 'vitest';
import type { ChatSession, OfflinePullResult, UserSettings } from '../../api/records';
import { connectivityView } from './connectivityLabels';
import { matchesHistoryFilter } from './historyFilter';
import { formatDateTime } from '../../format/dates';
import type { OfflinePullOutcome, OfflinePullProgress } from '../../api/offlinePull';
import {
  describeFailure,
  failedPull,
  offlineSyncLabels,
  type OfflineSyncLabels,
  type OfflineSyncState,
} from './offlineSyncLabels';

const settings = (mode: 'online' | 'offline') => ({ default_mode: mode }) as UserSettings;

describe('connectivityView', () => {
  it.each<[string, UserSettings | null, boolean, boolean, string, string, boolean, string]>([
    ['checking', settings('online'), true, true, 'Checking…', 'Auto-detected', true, 'offline'],
    ['online, auto', settings('online'), true, false, 'Online', 'Auto-detected', true, 'offline'],
    ['online, forced offline', settings('offline'), true, false, 'Forced offline', 'Click to restore auto', false, 'online'],
    ['cloud unreachable', settings('online'), false, false, 'Offline', 'Auto-detected', false, 'offline'],
    ['cloud unreachable and forced', settings('offline'), false, false, 'Offline', 'Click to restore auto', false, 'online'],
    ['settings not loaded', null, true, false, 'Online', 'Auto-detected', true, 'offline'],
  ])('%s', (_case, current, available, checking, label, detail, connected, nextMode) => {
    expect(connectivityView(current, available, checking)).toEqual({ label, detail, connected, nextMode });
  });
});

const pulled = (total_synced: number, total_skipped: number, errors: string[] = []): OfflinePullResult => ({
  total_synced,
  total_skipped,
  total_errors: errors.length,
  errors,
});

describe('offlineSyncLabels', () => {
  const longError = 'TypeError: Failed to fetch because the local server did not answer';
  it.each<[OfflineSyncState, OfflinePullResult | null, string, string]>([
    ['idle', null, 'Sync for offline use', 'Download docs for offline AI'],
    ['syncing', null, 'Syncing…', 'Downloading documents…'],
    ['done', pulled(1, 0), 'Synced 1 doc', 'Download docs for offline AI'],
    ['done', pulled(3, 2), 'Synced 3 docs', '2 already local'],
    ['done', pulled(0, 4), 'Already up to date', '4 already local'],
    ['error', pulled(0, 0, [longError]), 'Sync had errors', longError.slice(0, 48)],
    ['error', { ...pulled(0, 0), total_errors: 2 }, 'Sync had errors', 'Download docs for offline AI'],
  ])('%s %j', (state, result, main, detail) => {
    expect(offlineSyncLabels(state, result)).toEqual({ main, detail });
  });

  const MB = 1024 * 1024;
  const running = (fields: Partial<OfflinePullProgress>): OfflinePullProgress => ({ running: true, ...fields });
  const cut = (fields: Partial<OfflinePullOutcome>): OfflinePullOutcome => ({ ...pulled(1, 2, ['x.pdf: gone']), interrupted: true, ...fields });
  it.each<[string, OfflineSyncState, OfflinePullOutcome | null, OfflinePullProgress | null, OfflineSyncLabels]>([
    ['progress not known yet', 'syncing', null, null, { main: 'Syncing…', detail: 'Downloading documents…' }],
    ['an empty list so far', 'syncing', null, running({ phase: 'documents', total: 0 }), { main: 'Syncing…', detail: 'Downloading documents…' }],
    ['documents and bytes', 'syncing', null, running({ phase: 'documents', total: 201, done: 12, total_bytes: 210 * MB, bytes_done: 48 * MB }),
      { main: 'Syncing…', detail: '12 of 201 manuals, 48 MB of 210 MB' }],
    ['one small manual', 'syncing', null, running({ phase: 'documents', total: 1, done: 0, total_bytes: 0.25 * MB, bytes_done: 0.1 * MB }),
      { main: 'Syncing…', detail: '0 of 1 manual, 0.1 MB of 0.3 MB' }],
    ['sizes unknown', 'syncing', null, running({ phase: 'documents', total: 3, done: 1 }), { main: 'Syncing…', detail: '1 of 3 manuals' }],
    ['the records after the documents', 'syncing', null, running({ phase: 'records', total: 3, done: 3 }),
      { main: 'Syncing…', detail: 'Bringing records, logs, chats and settings…' }],
    ['manuals missing', 'error', cut({ total: 201, missing: 137 }), null,
      { main: 'Sync interrupted', detail: '137 of 201 manuals are not here yet', note: 'The next pull resumes where this one stopped.' }],
    ['records missing', 'error', cut({ total: 4, missing: 0 }), null,
      { main: 'Sync interrupted', detail: 'Records, logs and chats are not all here yet', note: 'The next pull resumes where this one stopped.' }],
    ['no cloud set up', 'unavailable', null, null, { main: 'Sync for offline use', detail: 'No cloud service is set up' }],
  ])('%s', (_case, state, result, progress, labels) => {
    expect(offlineSyncLabels(state, result, progress)).toEqual(labels);
  });

  it('writes a failure as its type name, a colon, a blank and the message', () => {
    expect(describeFailure(new TypeError('Failed to fetch'))).toBe('TypeError: Failed to fetch');
    expect(failedPull(new Error('Not Found'))).toEqual({
      total_synced: 0,
      total_skipped: 0,
      total_errors: 1,
      errors: ['Error: Not Found'],
    });
  });
});

describe('matchesHistoryFilter', () => {
  const session: ChatSession = { session_id: 's1', title: 'Bilge PUMP alarm', start_time: '2024-03-05T14:30:00Z' };
  // As the app writes dates: "mar 05, 2024, …" here.
  const startedAt = formatDateTime(new Date(session.start_time)).toLowerCase();

  it.each<[string, string, boolean]>([
    ['empty filter', '', true],
    ['title in another case', 'bilge pump', true],
    ['text in neither', 'watermaker', false],
    ['part of the local start time', startedAt.slice(0, 6), true],
  ])('%s', (_case, filter, expected) => {
    expect(matchesHistoryFilter(session, filter)).toBe(expected);
  });
});
