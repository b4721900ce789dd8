import { apiClient } from './ApiClient';
import type { SystemTag, UploadedDocument } from './records';

/** The document the service already had with these bytes, when the answer names one. */
export function duplicateOf(answer: unknown): UploadedDocument['duplicate_of'] | undefined {
  if (answer === null || typeof answer !== 'object' || !('duplicate_of' in answer)) return undefined;
  const existing = (answer as UploadedDocument).duplicate_of;
  return existing && typeof existing.filename === 'string' ? existing : undefined;
}

export function uploadDocumentFile(file: File, systemTag: SystemTag): Promise<unknown> {
  const form = new FormData();
  form.append('file', file);
  form.append('system_tag', systemTag);
  return apiClient.uploadDocument(form);
}
