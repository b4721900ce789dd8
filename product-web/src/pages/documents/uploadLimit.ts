import { ServiceError } from '../../core/api/ApiClient';
import { describeFailure } from '../../core/api/failures';

/** The local server's limit unless it says otherwise (KEELORY_MAX_UPLOAD_MB). */
export const DEFAULT_UPLOAD_LIMIT_BYTES = 50 * 1024 * 1024;

const MEGABYTE = 1024 * 1024;

/** "The file is larger than the 50 MB limit." */
export function tooLargeText(limitBytes: number): string {
  return `The file is larger than the ${Math.round(limitBytes / MEGABYTE)} MB limit.`;
}

/**
 * Why an upload was refused, in words the owner can act on. A file over the
 * limit is named as such however the refusal arrived: the service answers 413,
 * or closes the connection before the body is sent, which the platform reports
 * as a failed load.
 */
export function refusalReason(failure: unknown, file: Pick<File, 'size'>, limitBytes: number): string {
  if (failure instanceof ServiceError && failure.status === 413) return tooLargeText(limitBytes);
  if (failure instanceof TypeError && file.size > limitBytes) return tooLargeText(limitBytes);
  return describeFailure(failure);
}
