import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MaintenanceTask } from '../data/maintenance';
import { deferred, fakeService, json } from '../test/fakeService';
import { renderAt } from '../test/renderAt';
import AddMaintenanceRecordPage from './AddMaintenanceRecordPage';
import DocumentsPage from './DocumentsPage';
import MaintenanceChecklistPage from './MaintenanceChecklistPage';
import ReviewTasksPage from './ReviewTasksPage';
import ServiceLogForm from './ServiceLogForm';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const task: MaintenanceTask = { id: 3, summary: 'Flush the membrane', interval: 'monthly', status: 'confirmed' };
const draft: MaintenanceTask = { id: 11, task: 'Impeller', summary: 'Replace the impeller', interval: 'Every 250 hours', status: 'draft' };

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const rowOf = (text: string) => screen.getByText(text).closest('tr') as HTMLElement;

interface DoubleClickCase {
  name: string;
  method: string;
  path: string;
  routes: Record<string, () => unknown>;
  /** Renders the page and answers the button to click twice. */
  open: () => Promise<HTMLElement>;
}

// The two clicks land before React draws anything: only the action's own guard stops the second.
describe('a double click writes once', () => {
  it.each<DoubleClickCase>([
    {
      name: 'Commit to Record',
      method: 'POST',
      path: '/maintenance/add',
      routes: {},
      open: async () => {
        const user = renderAt(<AddMaintenanceRecordPage />, { path: '/maintenance/add' });
        await user.selectOptions(screen.getByLabelText('Technical System'), 'Propulsion');
        await user.type(screen.getByLabelText('Service Description'), 'Changed the oil');
        return screen.getByRole('button', { name: 'Commit to Record' });
      },
    },
    {
      name: "the completion's Confirm",
      method: 'PATCH',
      path: '/maintenance/tasks/3/complete',
      routes: { 'GET /maintenance/tasks': () => [task] },
      open: async () => {
        const user = renderAt(<MaintenanceChecklistPage />);
        await screen.findByText('Flush the membrane');
        await user.click(within(rowOf('Flush the membrane')).getByRole('button', { name: 'Complete' }));
        return within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Confirm' });
      },
    },
    {
      name: "a draft's accept",
      method: 'PATCH',
      path: '/maintenance/drafts/11/accept',
      routes: { 'GET /maintenance/drafts': () => [draft] },
      open: async () => {
        renderAt(<ReviewTasksPage />);
        await screen.findByText('Replace the impeller');
        return within(rowOf('Replace the impeller')).getByRole('button', { name: 'Accept draft' });
      },
    },
    {
      name: 'service log Save',
      method: 'POST',
      path: '/service-logs',
      routes: {},
      open: async () => {
        const user = renderAt(<ServiceLogForm />, { path: '/servicelogs/new' });
        await user.type(screen.getByLabelText('System'), 'Engines');
        await user.type(screen.getByLabelText('Details'), 'Oil change');
        return screen.getByRole('button', { name: 'Save' });
      },
    },
  ])('$name', async ({ method, path, routes, open }) => {
    const answer = deferred<Response>();
    const service = fakeService({ ...routes, [`${method} ${path}`]: () => answer.promise });
    const button = await open();
    // One batch: React draws nothing between the two clicks, as in a quick double click.
    act(() => {
      fireEvent.click(button);
      fireEvent.click(button);
    });
    await waitFor(() => expect(service.calls(method, path)).toHaveLength(1));
    expect(service.calls(method, path)[0].headers['Idempotency-Key']).toMatch(UUID);
    answer.resolve(json({ ...task, id: 3 }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(service.calls(method, path)).toHaveLength(1);
  });
});

describe('the same file again', () => {
  it('says the library already holds it, under the name it has there', async () => {
    const held = { id: 4, filename: 'windlass-v700.pdf', file_type: 'application/pdf', system_tag: 'Engines', upload_date: '2026-01-02T10:00:00Z', local_path: null, text_status: 'complete' };
    fakeService({
      'GET /documents/': () => [held],
      'POST /documents/upload': () => ({ ...held, duplicate_of: { id: 4, filename: 'windlass-v700.pdf' } }),
    });
    const user = renderAt(<DocumentsPage />);
    await screen.findByText('windlass-v700.pdf');
    await user.selectOptions(screen.getByRole('combobox', { name: 'Category' }), 'Engines');
    await user.upload(screen.getByTestId('document-file-input'), new File(['%PDF-1.4'], 'windlass.pdf', { type: 'application/pdf' }));
    expect(await screen.findByText('windlass.pdf is already in your library as windlass-v700.pdf.')).toBeInTheDocument();
    expect(screen.getByTestId('document-count')).toHaveTextContent('1 file');
  });
});

describe('a retry is the same action', () => {
  it('sends the same key again after a failed save, and a new one once the entry changed', async () => {
    const service = fakeService({ 'POST /maintenance/add': () => json({ detail: 'The service is busy' }, 503) });
    const user = renderAt(<AddMaintenanceRecordPage />, { path: '/maintenance/add' });
    await user.selectOptions(screen.getByLabelText('Technical System'), 'Propulsion');
    await user.type(screen.getByLabelText('Service Description'), 'Changed the oil');
    const commit = screen.getByRole('button', { name: 'Commit to Record' });
    await user.click(commit);
    await screen.findByText(/Failed to save maintenance record/);
    await user.click(commit);
    await waitFor(() => expect(service.calls('POST', '/maintenance/add')).toHaveLength(2));
    await user.type(screen.getByLabelText('Service Description'), ' and filter');
    await user.click(commit);
    await waitFor(() => expect(service.calls('POST', '/maintenance/add')).toHaveLength(3));
    const keys = service.calls('POST', '/maintenance/add').map((request) => request.headers['Idempotency-Key']);
    expect(keys[1]).toBe(keys[0]);
    expect(keys[2]).not.toBe(keys[0]);
  });
});
