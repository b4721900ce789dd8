import { screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeService, json } from '../test/fakeService';
import { renderAt } from '../test/renderAt';
import type { MaintenanceTask } from '../data/maintenance';
import ReviewTasksPage from './ReviewTasksPage';

const drafts: MaintenanceTask[] = [
  { id: 11, document_id: '4', document_filename: 'engine-manual.pdf', page_number: 3, task: 'Impeller', summary: 'Replace the raw-water pump impeller', interval: 'Every 250 hours', equipment: 'Engines', status: 'draft' },
  { id: 12, document_id: 'c0ffee-1234-5678', task: 'Anodes', summary: 'Check the anodes', interval: 'Every 6 months', equipment: 'Hull', status: 'draft' },
];

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const rowOf = (text: string) => screen.getByText(text).closest('tr') as HTMLElement;

describe('DraftTasksTable', () => {
  it('edits the summary on the review page and sends the task unchanged, then reloads out of edit mode', async () => {
    const service = fakeService({
      'GET /maintenance/drafts': () => drafts,
      'PATCH /maintenance/drafts/11/edit': (request) => ({ ...drafts[0], ...(request.json as object) }),
    });
    const user = renderAt(<ReviewTasksPage />);
    await screen.findByText('Replace the raw-water pump impeller');
    await user.click(within(rowOf('Replace the raw-water pump impeller')).getByRole('button', { name: 'Edit draft' }));
    const task = screen.getByRole('textbox', { name: 'Task' });
    await user.clear(task);
    await user.type(task, 'Replace the impeller and gasket');
    await user.clear(screen.getByRole('textbox', { name: 'Equipment' }));
    await user.click(screen.getByRole('button', { name: 'Save' }));

    await waitFor(() => expect(service.calls('GET', '/maintenance/drafts')).toHaveLength(2));
    expect(service.calls('PATCH', '/maintenance/drafts/11/edit')[0].json).toEqual({
      task: 'Impeller',
      summary: 'Replace the impeller and gasket',
      interval: 'Every 250 hours',
      equipment: 'Engines',
      status: 'draft',
    });
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('keeps edit mode and says why when a save fails', async () => {
    fakeService({
      'GET /maintenance/drafts': () => drafts,
      'PATCH /maintenance/drafts/12/edit': () => json({ detail: 'interval is too long' }, 422),
    });
    const user = renderAt(<ReviewTasksPage />);
    await screen.findByText('Check the anodes');
    await user.click(within(rowOf('Check the anodes')).getByRole('button', { name: 'Edit draft' }));
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not save the change. interval is too long');
    expect(screen.getByRole('textbox', { name: 'Task' })).toHaveValue('Check the anodes');
  });

  it('accepts without asking, deletes after the banner, and shows the reloaded list unsorted', async () => {
    let remaining = drafts;
    const service = fakeService({
      'GET /maintenance/drafts': () => remaining,
      'PATCH /maintenance/drafts/11/accept': () => {
        remaining = drafts.slice(1);
        return { ...drafts[0], status: 'confirmed' };
      },
      'DELETE /maintenance/12': () => {
        remaining = [];
        return drafts[1];
      },
    });
    const user = renderAt(<ReviewTasksPage />);
    await screen.findByText('Check the anodes');
    await user.click(screen.getByRole('button', { name: /^Task/ }));
    expect(screen.getByRole('button', { name: /^Task/ })).toHaveTextContent('Task ^');

    await user.click(within(rowOf('Replace the raw-water pump impeller')).getByRole('button', { name: 'Accept draft' }));
    await waitFor(() => expect(screen.queryByText('Replace the raw-water pump impeller')).toBeNull());
    expect(screen.getByRole('button', { name: /^Task/ })).toHaveTextContent(/^Task$/);

    await user.click(within(rowOf('Check the anodes')).getByRole('button', { name: 'Delete draft' }));
    const banner = within(screen.getByRole('alertdialog', { name: 'Delete this draft maintenance task?' }));
    await user.click(banner.getByRole('button', { name: 'Cancel' }));
    expect(service.calls('DELETE', '/maintenance/12')).toHaveLength(0);
    await user.click(within(rowOf('Check the anodes')).getByRole('button', { name: 'Delete draft' }));
    await user.click(screen.getByRole('button', { name: 'Confirm' }));
    await waitFor(() => expect(screen.queryByText('Check the anodes')).toBeNull());
    expect(screen.queryByRole('alertdialog')).toBeNull();
    // An empty list is the header alone.
    expect(screen.getAllByRole('row')).toHaveLength(1);
  });

  it('shows where each draft came from under its task, and opens the manual at its page', async () => {
    fakeService({
      'GET /maintenance/drafts': () => drafts,
      'GET /documents/4/view': () => new Response('%PDF-1.4', { headers: { 'Content-Type': 'application/pdf' } }),
    });
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const user = renderAt(<ReviewTasksPage />);
    await screen.findByText('Replace the raw-water pump impeller');
    expect(screen.getAllByRole('columnheader').map((cell) => cell.textContent)).toEqual([
      'Task',
      'Interval',
      'Equipment',
      'Status',
      'Actions',
    ]);
    expect(within(rowOf('Check the anodes')).getByRole('button', { name: /c0ffee-1\.\.\./ })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'engine-manual.pdf, p. 3' }));
    await waitFor(() =>
      expect(open).toHaveBeenCalledWith('/viewer/4?page=3&h=Replace+the+raw-water+pump+impeller', '_blank', 'noopener,noreferrer'),
    );
  });
});
