import { staticApiBaseUrl } from '../settings/endpoints';
import { getAuthHeaders } from './authHeaders';

// File downloads bypass ApiClient: they always go to the local API server and answer bytes.
async function download(path: string, failureMessage: string): Promise<Blob> {
  const headers = await getAuthHeaders(false);
  const response = await fetch(`${staticApiBaseUrl}${path}`, { headers });
  if (!response.ok) throw new Error(failureMessage);
  return response.blob();
}

export function fetchDocumentBlob(documentId: number | string): Promise<Blob> {
  return download(`/documents/${documentId}/view`, 'Failed to open document');
}

export function fetchInvoiceBlob(filename: string): Promise<Blob> {
  return download(`/maintenance/invoices/${encodeURIComponent(filename)}`, 'Failed to open maintenance invoice');
}
