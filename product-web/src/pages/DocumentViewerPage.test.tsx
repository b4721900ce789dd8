import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { screen, within } from '@testing-library/react';
import DocumentViewerPage, { VIEWER_FAILED } from './DocumentViewerPage';
import { fakeService, json } from '../test/fakeService';
import { renderAt } from '../test/renderAt';
import { documentViewerPath } from '../core/viewer/viewerLink';

// A Word manual as the server gives its text back: one entry a page.
const toiletText = {
  pages: [
    { page: 1, text: 'Marine Toilet MT-2\nOwner\'s Manual' },
    { page: 2, text: 'Operation\nClose both seacocks when leaving the boat.' },
    {
      page: 3,
      text: 'Maintenance\nTask | Interval\nReplace the joker valve | Every year\nDescale the discharge hose with white vinegar every three months.',
    },
  ],
};

function openViewer(path: string) {
  return renderAt(<DocumentViewerPage />, { path: '/viewer/:id', address: path });
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('DocumentViewerPage', () => {
  it('shows a Word document at the cited page with the cited line marked, and pages through it', async () => {
    fakeService({
      'GET /documents/9/view': () => new Response('PK\u0003\u0004', { headers: { 'Content-Type': 'application/octet-stream' } }),
      'GET /documents/9/text': () => json(toiletText),
    });
    const user = openViewer(documentViewerPath({ documentId: 9, page: 3, highlights: ['Replace the joker valve | Every year'] }));

    const page = await screen.findByRole('article', { name: 'Page 3' });
    const cited = within(page).getByText('Replace the joker valve | Every year');
    expect(cited).toHaveAttribute('data-cited', 'true');
    expect(within(page).getByText(/white vinegar/)).not.toHaveAttribute('data-cited');
    expect(screen.getByLabelText('Page number')).toHaveValue('3');

    await user.click(screen.getByRole('button', { name: 'Previous page' }));
    expect(screen.getByRole('article', { name: 'Page 2' })).toHaveTextContent('Close both seacocks');
    expect(screen.queryByText('Replace the joker valve | Every year')).toBeNull();
  });

  it('searches the whole document and steps through the matches', async () => {
    fakeService({
      'GET /documents/9/view': () => new Response('text', { headers: { 'Content-Type': 'text/plain' } }),
      'GET /documents/9/text': () => json(toiletText),
    });
    const user = openViewer('/viewer/9');
    await screen.findByRole('article', { name: 'Page 1' });

    await user.type(screen.getByRole('searchbox', { name: 'Search in document' }), 'SEACOCKS{Enter}');
    expect(await screen.findByText('1 of 1')).toBeInTheDocument();
    expect(screen.getByText('Close both seacocks when leaving the boat.')).toHaveAttribute('data-found', 'true');

    await user.clear(screen.getByRole('searchbox', { name: 'Search in document' }));
    await user.type(screen.getByRole('searchbox', { name: 'Search in document' }), 'anchor{Enter}');
    expect(await screen.findByText('No matches')).toBeInTheDocument();
  });

  it.each([
    ['a document that is gone', { 'GET /documents/9/view': () => new Response('', { status: 404 }) }],
    [
      'a PDF that cannot be read',
      { 'GET /documents/9/view': () => new Response('%PDF-1.4 broken', { headers: { 'Content-Type': 'application/pdf' } }) },
    ],
  ])('says so plainly for %s', async (_name, routes) => {
    fakeService(routes);
    openViewer('/viewer/9?page=2');
    expect(await screen.findByRole('alert')).toHaveTextContent(VIEWER_FAILED);
  });
});
