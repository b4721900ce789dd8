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

export interface DocumentPageText {
  page: number;
  text: string;
}

/** The document's text page by page, as the local server indexed it (for Word and text files). */
export async function fetchDocumentText(documentId: number | string): Promise<DocumentPageText[]> {
  const blob = await download(`/documents/${documentId}/text`, 'Failed to read the document text');
  const body = JSON.parse(await blob.text()) as { pages?: DocumentPageText[] };
  return Array.isArray(body.pages) ? body.pages : [];
}

export function fetchInvoiceBlob(filename: string): Promise<Blob> {
  return download(`/maintenance/invoices/${encodeURIComponent(filename)}`, 'Failed to open maintenance invoice');
}
