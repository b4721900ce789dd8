import { apiClient, ServiceError } from './ApiClient';

/**
 * Files always come from the API server the UI was built with (the local
 * server on a desktop), as bytes. A refusal fails with the caller's own
 * sentence; a service that does not answer fails as every request does.
 */
async function download(path: string, failureMessage: string): Promise<Blob> {
  try {
    return await apiClient.getFile(path);
  } catch (failure) {
    throw failure instanceof ServiceError ? new Error(failureMessage) : failure;
  }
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

/**
 * The words the local server recognised on a scanned page, with where each
 * stands (see pages/viewer/scanMarks.ts); an empty list for a page with a
 * text layer of its own.
 */
export async function fetchPageWords(documentId: number | string, page: number): Promise<unknown> {
  const blob = await download(`/documents/${documentId}/pages/${page}/words`, 'Failed to read the page words');
  return JSON.parse(await blob.text()) as unknown;
}

export function fetchInvoiceBlob(filename: string): Promise<Blob> {
  return download(`/maintenance/invoices/${encodeURIComponent(filename)}`, 'Failed to open maintenance invoice');
}
