import { describe, expect, it } from 'vitest';
import { ServiceError } from '../../core/api/ApiClient';
import { refusalReason } from './uploadLimit';

const LIMIT = 50 * 1024 * 1024;

describe('refusalReason', () => {
  it.each<[string, unknown, number, string]>([
    ['a 413 answer, whatever its words', new ServiceError(413, 'The request body is too large'), 10, 'The file is larger than the 50 MB limit.'],
    ['a failed load of a file over the limit (the service closed early)', new TypeError('Load failed'), LIMIT + 1, 'The file is larger than the 50 MB limit.'],
    ['a failed load of a file within the limit', new TypeError('Load failed'), LIMIT, 'The Keelory service could not be reached.'],
    ["the service's own reason", new ServiceError(422, 'system_tag: not a known system'), 10, 'system_tag: not a known system.'],
  ])('%s', (_case, failure, size, reason) => {
    expect(refusalReason(failure, { size }, LIMIT)).toBe(reason);
  });

  it('names the limit the service reports', () => {
    expect(refusalReason(new ServiceError(413, ''), { size: 1 }, 200 * 1024 * 1024)).toBe('The file is larger than the 200 MB limit.');
  });
});
