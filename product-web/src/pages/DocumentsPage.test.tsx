import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../core/api/ApiClient';
import * as downloads from '../core/api/downloads';
import type { DocumentRecord } from '../core/api/records';
import DocumentsPage from './DocumentsPage';
import { TEXT_STATUS_REFRESH_MS } from './documents/useDocumentLibrary';

const stored = (id: number, overrides: Partial<DocumentRecord> = {}): DocumentRecord => ({
  id,
  filename: `manual-${id}.pdf`,
  file_type: 'application/pdf',
  system_tag: 'Engines',
  upload_date: `2024-0${id}-01T10:00:00Z`,
  local_path: null,
  ...overrides,
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const file = (name: string, type = '') => new File(['x'], name, { type });

async function renderPage() {
  const user = userEvent.setup();
  render(<DocumentsPage />);
  await waitFor(() => expect(apiClient.getDocuments).toHaveBeenCalled());
  return user;
}

const rowNamed = (name: string) => screen.getByRole('button', { name }).closest('tr') as HTMLElement;
const statusOf = (name: string) => within(rowNamed(name)).getByTestId('row-status').dataset.status;
const errorDialog = () => screen.queryByRole('dialog', { name: 'Something went wrong' });
const refusedTexts = () => screen.queryAllByTestId('refused-upload').map((item) => item.textContent);

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(apiClient, 'getDocuments').mockResolvedValue([]);
});

afterEach(() => vi.restoreAllMocks());

describe('DocumentsPage', () => {
  it('lists library documents only, newest first, with the count', async () => {
    vi.mocked(apiClient.getDocuments).mockResolvedValue([
      stored(1),
      stored(2, { source: 'maintenance', filename: 'invoice.pdf' }),
      stored(3, { source: 'documents' }),
    ]);
    await renderPage();
    await screen.findByText('manual-3.pdf');
    expect(screen.getAllByTestId('document-row').map((row) => within(row).getAllByRole('button')[0].textContent)).toEqual([
      'manual-3.pdf',
      'manual-1.pdf',
    ]);
    expect(screen.queryByText('invoice.pdf')).toBeNull();
    expect(screen.getByTestId('document-count')).toHaveTextContent('2 files');
  });

  it("shows a document whose text could not be read as such, with the service's reason, in the list and the details", async () => {
    vi.mocked(apiClient.getDocuments).mockResolvedValue([
      stored(1, { text_status: 'complete', ocr_pages: [] }),
      stored(2, { text_status: 'unreadable', text_detail: 'The PDF is damaged: no page could be opened.', ocr_pages: [] }),
      stored(3, { text_status: 'partial', text_detail: '2 of 5 pages had no text.', ocr_pages: [3, 4], size_bytes: 2_621_440 }),
    ]);
    const user = await renderPage();
    await screen.findByText('manual-2.pdf');
    const statusText = (name: string) => within(rowNamed(name)).getByTestId('row-status').textContent;
    expect(statusText('manual-1.pdf')).toBe('Complete');
    expect(statusText('manual-2.pdf')).toBe('UnreadableThe PDF is damaged: no page could be opened.');
    expect(statusText('manual-3.pdf')).toBe('Partial2 of 5 pages had no text.');

    await user.click(screen.getByRole('button', { name: 'manual-3.pdf' }));
    const details = within(screen.getByRole('dialog', { name: 'Document Details' }));
    expect(details.getByTestId('text-status')).toHaveTextContent('Text read in part');
    expect(details.getByText('2 of 5 pages had no text.')).toBeInTheDocument();
    expect(details.getByText('2.5 MB · read by text recognition (OCR): pages 3, 4')).toBeInTheDocument();
  });

  it('shows a document still being read and reads the list again until its text is in', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      vi.mocked(apiClient.getDocuments)
        .mockResolvedValueOnce([stored(1, { text_status: 'pending' }), stored(2, { text_status: 'complete' })])
        .mockResolvedValueOnce([stored(1, { text_status: 'indexing' }), stored(2, { text_status: 'complete' })])
        .mockResolvedValue([stored(1, { text_status: 'complete' }), stored(2, { text_status: 'complete' })]);
      render(<DocumentsPage />);
      const statusText = (name: string) => within(rowNamed(name)).getByTestId('row-status').textContent;
      await waitFor(() => expect(statusText('manual-1.pdf')).toBe('Pending'));
      expect(statusText('manual-2.pdf')).toBe('Complete');

      await act(() => vi.advanceTimersByTimeAsync(TEXT_STATUS_REFRESH_MS));
      await waitFor(() => expect(statusText('manual-1.pdf')).toBe('Indexing'));
      await act(() => vi.advanceTimersByTimeAsync(TEXT_STATUS_REFRESH_MS));
      await waitFor(() => expect(statusText('manual-1.pdf')).toBe('Complete'));

      // Nothing is being read any more: no further reloads.
      const calls = vi.mocked(apiClient.getDocuments).mock.calls.length;
      await act(() => vi.advanceTimersByTimeAsync(TEXT_STATUS_REFRESH_MS * 3));
      expect(vi.mocked(apiClient.getDocuments).mock.calls.length).toBe(calls);
    } finally {
      vi.useRealTimers();
    }
  });

  it('uploads several files side by side; a refused one leaves the list and shows why until dismissed', async () => {
    const uploads = new Map<string, ReturnType<typeof deferred<unknown>>>();
    const upload = vi.spyOn(apiClient, 'uploadDocument').mockImplementation((form: FormData) => {
      const pending = deferred<unknown>();
      uploads.set((form.get('file') as File).name, pending);
      return pending.promise;
    });
    const user = await renderPage();
    await user.selectOptions(screen.getByRole('combobox', { name: 'Category' }), 'HVAC');
    await user.upload(screen.getByTestId('document-file-input'), [file('a.pdf'), file('b.txt'), file('c.docx')]);

    expect(upload).toHaveBeenCalledTimes(3);
    expect([...uploads.keys()]).toEqual(['a.pdf', 'b.txt', 'c.docx']);
    const sentTags = upload.mock.calls.map(([form]) => form.get('system_tag'));
    expect(sentTags).toEqual(['HVAC', 'HVAC', 'HVAC']);
    expect(screen.getByTestId('document-count')).toHaveTextContent('3 files');

    await act(async () => uploads.get('b.txt')!.reject(new Error('File content does not match its type')));
    expect(screen.queryByRole('button', { name: 'b.txt' })).toBeNull();
    expect(refusedTexts()).toEqual(['b.txt: refused. File content does not match its type.']);
    expect(screen.getByTestId('document-count')).toHaveTextContent('2 files');
    expect(statusOf('a.pdf')).toBe('uploading');
    expect(statusOf('c.docx')).toBe('uploading');
    expect(errorDialog()).toBeNull();

    // A finished upload reloads the list: the running one is replaced, the refusal stays.
    vi.mocked(apiClient.getDocuments).mockResolvedValue([stored(1, { filename: 'a.pdf', system_tag: 'HVAC' })]);
    await act(async () => uploads.get('a.pdf')!.resolve({}));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'c.docx' })).toBeNull());
    expect(statusOf('a.pdf')).toBe('complete');
    expect(screen.getByTestId('document-count')).toHaveTextContent('1 file');

    // A later failure of the replaced upload is a refusal too, and adds no row.
    await act(async () => uploads.get('c.docx')!.reject(new Error('')));
    expect(refusedTexts()).toEqual(['b.txt: refused. File content does not match its type.', 'c.docx: refused. An unknown error occurred.']);
    expect(screen.getAllByTestId('document-row')).toHaveLength(1);

    // Dismissed without asking the server.
    const remove = vi.spyOn(apiClient, 'deleteDocument');
    await user.click(screen.getByRole('button', { name: 'Dismiss b.txt' }));
    expect(refusedTexts()).toEqual(['c.docx: refused. An unknown error occurred.']);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(remove).not.toHaveBeenCalled();
  });

  it('refuses files of another type or over the limit at once, names why, and still uploads the others', async () => {
    const upload = vi.spyOn(apiClient, 'uploadDocument').mockReturnValue(new Promise(() => undefined));
    const user = await renderPage();
    await user.selectOptions(screen.getByRole('combobox', { name: 'Category' }), 'Engines');
    const dropArea = screen.getByTestId('upload-drop-area');
    fireEvent.dragOver(dropArea, { dataTransfer: { files: [] } });
    expect(dropArea.className).toContain('border-teal-500');
    const huge = file('survey-scans.pdf');
    Object.defineProperty(huge, 'size', { value: 200 * 1024 * 1024 });
    fireEvent.drop(dropArea, {
      dataTransfer: { files: [file('one.PDF'), file('parts.csv', 'text/csv'), file('log', 'text/plain'), huge] },
    });
    expect(dropArea.className).not.toContain('border-teal-500');

    expect(refusedTexts()).toEqual([
      'parts.csv: refused. Only .pdf, .docx, and .txt files are allowed.',
      'survey-scans.pdf: refused. The file is larger than the 50 MB limit.',
    ]);
    expect(errorDialog()).toBeNull();
    expect(upload).toHaveBeenCalledTimes(2);
    expect(screen.getAllByTestId('document-row')).toHaveLength(2);
  });

  it('asks for the Category before the file chooser opens, and takes no dropped file without one', async () => {
    const upload = vi.spyOn(apiClient, 'uploadDocument');
    const user = await renderPage();
    const chooser = screen.getByTestId('document-file-input');
    const opened = vi.spyOn(chooser, 'click');
    const category = screen.getByRole('combobox', { name: 'Category' });

    await user.click(screen.getByTestId('upload-drop-area'));
    expect(opened).not.toHaveBeenCalled();
    expect(screen.getByRole('alert')).toHaveTextContent('Choose a Category first, then add the files.');
    expect(category).toHaveFocus();
    expect(category).toHaveAttribute('aria-invalid', 'true');

    fireEvent.drop(screen.getByTestId('upload-drop-area'), { dataTransfer: { files: [file('a.pdf')] } });
    expect(upload).not.toHaveBeenCalled();
    expect(screen.queryAllByTestId('document-row')).toHaveLength(0);
    expect(errorDialog()).toBeNull();

    await user.selectOptions(category, 'Engines');
    expect(screen.queryByRole('alert')).toBeNull();
    await user.click(screen.getByTestId('upload-drop-area'));
    expect(opened).toHaveBeenCalledTimes(1);
  });

  it('keeps the delete confirmation open when the delete fails, and closes it on success', async () => {
    vi.mocked(apiClient.getDocuments).mockResolvedValue([stored(1)]);
    const remove = vi.spyOn(apiClient, 'deleteDocument').mockRejectedValueOnce(new Error('boom'));
    const user = await renderPage();
    await user.click(await screen.findByRole('button', { name: 'Delete manual-1.pdf' }));
    const confirmation = screen.getByRole('dialog', { name: 'Permanently Delete File?' });
    expect(confirmation).toHaveTextContent('"manual-1.pdf" will be permanently deleted. This cannot be undone.');

    await user.click(within(confirmation).getByRole('button', { name: 'Confirm Delete' }));
    expect(remove).toHaveBeenCalledWith(expect.objectContaining({ id: 1 }));
    expect(within(errorDialog()!).getByText('Could not delete the document from both local and cloud storage.')).toBeInTheDocument();
    expect(screen.getByRole('dialog', { name: 'Permanently Delete File?' })).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Dismiss' }));
    remove.mockResolvedValueOnce('');
    vi.mocked(apiClient.getDocuments).mockResolvedValue([]);
    await user.click(screen.getByRole('button', { name: 'Confirm Delete' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.getByTestId('document-count')).toHaveTextContent('0 files');
  });

  it('shows details with fallbacks and opens the document in the viewer window', async () => {
    vi.mocked(apiClient.getDocuments).mockResolvedValue([stored(1, { system_tag: '', equipment: 'Watermaker' })]);
    const blob = new Blob(['%PDF'], { type: 'application/pdf' });
    vi.spyOn(downloads, 'fetchDocumentBlob').mockResolvedValue(blob);
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const user = await renderPage();
    await user.click(await screen.findByRole('button', { name: 'manual-1.pdf' }));

    const details = screen.getByRole('dialog', { name: 'Document Details' });
    expect(within(details).getByText('Watermaker')).toBeInTheDocument();
    expect(within(details).getByRole('link', { name: 'Open Maintenance History' })).toHaveAttribute('href', '/maintenance/history');
    // Listed by the local server (no cloud here): the file is on this computer.
    expect(within(details).getByTestId('local-file-note')).toHaveTextContent("Kept on this computer, in Keelory's data folder");

    await act(async () => within(details).getByRole('button', { name: 'Open Document' }).click());
    expect(downloads.fetchDocumentBlob).toHaveBeenCalledWith(1);
    expect(open).toHaveBeenCalledWith('/viewer/1', '_blank', 'noopener,noreferrer');
  });

  it('reports a list that cannot be loaded', async () => {
    vi.mocked(apiClient.getDocuments).mockRejectedValue(new Error('offline'));
    render(<DocumentsPage />);
    expect(await screen.findByText('Could not load documents from the server.')).toBeInTheDocument();
  });
});
