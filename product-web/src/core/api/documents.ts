import { apiClient } from './ApiClient';
import type { SystemTag } from './records';

export function uploadDocumentFile(file: File, systemTag: SystemTag): Promise<unknown> {
  const form = new FormData();
  form.append('file', file);
  form.append('system_tag', systemTag);
  return apiClient.uploadDocument(form);
}
