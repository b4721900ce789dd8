import { describe, expect, it } from 'vitest';
import type { SyncHealth, SyncHealthStatus, SyncRunStatus } from '../../core/api/records';
import { cloudStatusView, syncFailureNotice, syncRunNotice, type CloudStatusView } from './syncTexts';
import type { NoticeValue as Notice } from '../../components/Notice';

const CONFLICTS_2 =
  'Sync completed with 2 conflicts: both versions were kept; the copies are marked "(conflicting copy)".';

describe('syncRunNotice', () => {
  it.each<[string, Partial<SyncRunStatus> | null, Notice]>([
    ['a clean run', { status: 'completed', message: 'Sync completed: 3 records sent, 0 records received.', conflicts_count: 0 },
      { kind: 'success', text: 'Sync completed successfully.' }],
    ['an answer without fields', {}, { kind: 'success', text: 'Sync completed successfully.' }],
    ['two conflicts', { status: 'completed_with_conflicts', message: `${CONFLICTS_2} 1 record sent, 2 records received.`, conflicts_count: 2 },
      { kind: 'warning', text: CONFLICTS_2 }],
    ['one conflict, no message', { status: 'completed', conflicts_count: 1 },
      { kind: 'warning', text: 'Sync completed with 1 conflict: both versions were kept; the copies are marked "(conflicting copy)".' }],
    ['records that could not be taken', {
      status: 'completed_with_errors', conflicts_count: 1,
      message: 'Sync completed with 1 conflict: both versions were kept; the copies are marked "(conflicting copy)". 0 records sent, 1 record received. 1 record could not be taken: documents x: the file is not a PDF, Word or text document',
    }, {
      kind: 'warning',
      text: 'Sync completed with 1 conflict: both versions were kept; the copies are marked "(conflicting copy)". 0 records sent, 1 record received. 1 record could not be taken: documents x: the file is not a PDF, Word or text document',
    }],
  ])('%s', (_case, run, notice) => {
    expect(syncRunNotice(run)).toEqual(notice);
    if (Number(run?.conflicts_count) > 0) expect(syncRunNotice(run).text).not.toContain('successfully');
  });
});

describe('syncFailureNotice', () => {
  it.each([
    ['the service\'s reason', new Error('The cloud service at https://cloud.example cannot be reached. Your changes stay on this computer and the next sync will send them. (0 records sent and 0 records received before it stopped).'),
      'Failed to run sync. The cloud service at https://cloud.example cannot be reached. Your changes stay on this computer and the next sync will send them. (0 records sent and 0 records received before it stopped).'],
    ['a reason without a full stop', new Error('No cloud service is set up on this computer'), 'Failed to run sync. No cloud service is set up on this computer.'],
    ['nothing answering', new TypeError('Failed to fetch'), 'Failed to run sync. The Keelory service could not be reached.'],
  ])('with %s', (_case, failure, text) => {
    expect(syncFailureNotice(failure)).toEqual({ kind: 'error', text });
  });
});

describe('cloudStatusView', () => {
  const health = (status: SyncHealthStatus, message: string): SyncHealth => ({ status, message });
  const UNREACHABLE = 'Cloud Status: The cloud service cannot be reached right now. Your changes are kept on this computer and sync when it is back.';
  it.each<[string, SyncHealth, boolean, CloudStatusView]>([
    ['ready and online', health('cloud_ready', 'Connected to the cloud service at https://cloud.example.'), true,
      { text: 'Cloud Status: Connected to the cloud service at https://cloud.example.', ready: true, canRun: true }],
    ['ready by an older answer, offline by the probe', health('cloud_ready', 'Connected to the cloud service at https://cloud.example.'), false,
      { text: UNREACHABLE, ready: false, canRun: true }],
    ['unreachable', health('cloud_unreachable', 'The cloud service at https://cloud.example cannot be reached right now.'), false,
      { text: 'Cloud Status: The cloud service at https://cloud.example cannot be reached right now.', ready: false, canRun: true }],
    ['no cloud set up', health('not_configured', 'No cloud service is set up on this computer, so your data is kept here only.'), true,
      { text: 'Cloud Status: No cloud service is set up on this computer, so your data is kept here only.', ready: false, canRun: false }],
    ['an account of this computer', health('local_account', 'You are signed in with an account of this computer only.'), true,
      { text: 'Cloud Status: You are signed in with an account of this computer only.', ready: false, canRun: false }],
  ])('%s', (_case, answer, networkAvailable, view) => {
    expect(cloudStatusView(answer, networkAvailable)).toEqual(view);
  });
});
