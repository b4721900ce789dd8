import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetchDocumentBlob, fetchInvoiceBlob } from './downloads';

afterEach(() => vi.unstubAllGlobals());

describe('direct downloads', () => {
  it('escape an invoice name but not a document id, and fail with their own sentence', async () => {
    const fetchMock = vi.fn(async () => new Response('%PDF-1.4', { headers: { 'Content-Type': 'application/pdf' } }));
    vi.stubGlobal('fetch', fetchMock);
    const blob = await fetchDocumentBlob(12);
    await fetchInvoiceBlob('May #2 invoice.pdf');
    expect(fetchMock.mock.calls.map((call) => (call as unknown[])[0])).toEqual([
      'http://localhost:8000/documents/12/view',
      'http://localhost:8000/maintenance/invoices/May%20%232%20invoice.pdf',
    ]);
    expect(blob.type).toBe('application/pdf');
    const headers = (fetchMock.mock.calls[0] as unknown[])[1] as { headers: Record<string, string> };
    expect(headers.headers['Content-Type']).toBeUndefined();

    fetchMock.mockImplementation(async () => new Response('{"detail":"gone"}', { status: 404 }));
    await expect(fetchDocumentBlob(12)).rejects.toThrow('Failed to open document');
    await expect(fetchInvoiceBlob('x.pdf')).rejects.toThrow('Failed to open maintenance invoice');
  });
});
