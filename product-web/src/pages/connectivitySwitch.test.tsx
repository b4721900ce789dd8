import { act, screen, waitFor, within } from '@testing-library/react';
import type { ReactElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SYNC_ID_HEADER } from '../core/api/ApiClient';
import { deferred, fakeService, json, type SeenRequest } from '../test/fakeService';
import { renderAt } from '../test/renderAt';
import { LOCAL_URL, servedBy, startAtCloud, switchService } from '../test/switchService';
import DocumentsPage from './DocumentsPage';
import MaintenanceHistoryPage from './MaintenanceHistoryPage';
import ReviewTasksPage from './ReviewTasksPage';
import ServiceLogForm from './ServiceLogForm';
import ServiceLogsPage from './ServiceLogsPage';

// The cloud and the local server hold the same records under other ids: the
// log "log-a" is 5 in the cloud and 9 here, and 5 here is another log.
const cloudLog = { id: 5, sync_id: 'log-a', system: 'Plumbing', technician: 'Self', details: 'Replaced the joker valve' };
const localLogs = [
  { id: 5, sync_id: 'log-b', system: 'Electrics', technician: 'Volt Marine', details: 'New shore power lead' },
  { ...cloudLog, id: 9 },
];
const CHANGED = 'This record changed while the connection switched. Reload and try again.';

/** One fake per route, answering as the cloud or the local server depending on where the request went. */
const bySide = (cloud: unknown, local: unknown) => (request: SeenRequest) => (servedBy(request) === 'cloud' ? cloud : local);

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  startAtCloud();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const location = () => screen.getByTestId('location');

describe('a switch of the active service', () => {
  it.each<[string, ReactElement, string, unknown[], unknown[], string, string]>([
    ['service logs', <ServiceLogsPage />, 'GET /service-logs', [cloudLog], [localLogs[0]], 'Plumbing', 'Electrics'],
    [
      'documents',
      <DocumentsPage />,
      'GET /documents/',
      [{ id: 1, filename: 'manual-192.pdf', file_type: 'pdf', system_tag: 'Engines', upload_date: '2026-01-01', local_path: null }],
      [{ id: 1, filename: 'manual-007.pdf', file_type: 'pdf', system_tag: 'Engines', upload_date: '2026-01-01', local_path: null }],
      'manual-192.pdf',
      'manual-007.pdf',
    ],
    [
      'maintenance history',
      <MaintenanceHistoryPage />,
      'GET /maintenance/history',
      [{ id: 1, equipment: 'Propulsion', summary: 'Impeller and gasket', last_completed_date: '2026-04-03' }],
      [{ id: 1, equipment: 'Electrical', summary: 'Battery bank', last_completed_date: '2026-04-03' }],
      'Impeller and gasket',
      'Battery bank',
    ],
  ])('reloads the %s list from the new service', async (_label, page, route, cloud, local, cloudText, localText) => {
    fakeService({ [route]: bySide(cloud, local) });
    renderAt(page);
    await screen.findAllByText(cloudText);
    await switchService(LOCAL_URL);
    await screen.findAllByText(localText);
    expect(screen.queryAllByText(cloudText)).toEqual([]);
  });

  it("drops an answer of the old service that arrives after the new service's list", async () => {
    const late = deferred<Response>();
    fakeService({
      'GET /maintenance/drafts': bySide(late.promise, [{ id: 11, sync_id: 'd-2', summary: 'Check the anodes', status: 'draft' }]),
    });
    renderAt(<ReviewTasksPage />);
    await switchService(LOCAL_URL);
    await screen.findByText('Check the anodes');
    await act(async () => late.reject(new TypeError('Failed to fetch')));
    expect(screen.getByText('Check the anodes')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('keeps a half-edited service log, finds it again by sync_id and saves it to the same log there', async () => {
    const service = fakeService({
      'GET /service-logs/5': bySide(cloudLog, localLogs[0]),
      'GET /service-logs': bySide([cloudLog], localLogs),
      'PUT /service-logs/9': () => localLogs[1],
    });
    const user = renderAt(<ServiceLogForm />, { path: '/servicelogs/:id/edit', address: '/servicelogs/5/edit' });
    await waitFor(() => expect(screen.getByLabelText('Details')).toHaveValue('Replaced the joker valve'));
    await user.type(screen.getByLabelText('Technician'), ' and crew');

    await switchService(LOCAL_URL);
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'The connection switched to the offline service on this computer while you were editing. Your changes are kept here',
    );
    await waitFor(() => expect(location()).toHaveTextContent('/servicelogs/9/edit'));
    expect(screen.getByLabelText('Technician')).toHaveValue('Self and crew');
    expect(screen.getByLabelText('Details')).toHaveValue('Replaced the joker valve');
    expect(service.requests.filter((request) => request.method === 'PUT')).toEqual([]);

    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(location()).toHaveTextContent(/^\/servicelogs$/));
    const [save] = service.requests.filter((request) => request.method === 'PUT');
    expect(save.url).toBe(`${LOCAL_URL}/service-logs/9`);
    expect(save.headers[SYNC_ID_HEADER]).toBe('log-a');
    expect(save.json).toMatchObject({ id: 9, technician: 'Self and crew' });
  });

  it('refuses to save a kept edit where the service does not hold the log, and says so', async () => {
    const service = fakeService({
      'GET /service-logs/5': bySide(cloudLog, localLogs[0]),
      'GET /service-logs': bySide([cloudLog], [localLogs[0]]),
    });
    const user = renderAt(<ServiceLogForm />, { path: '/servicelogs/:id/edit', address: '/servicelogs/5/edit' });
    await waitFor(() => expect(screen.getByLabelText('Details')).toHaveValue('Replaced the joker valve'));
    await user.type(screen.getByLabelText('Details'), ' and the hose');

    await switchService(LOCAL_URL);
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'This service log is not on the offline service on this computer, so it cannot be saved there.',
    );
    expect(screen.getByLabelText('Details')).toHaveValue('Replaced the joker valve and the hose');
    expect(screen.getByRole('button', { name: 'Save' })).toBeDisabled();
    expect(location()).toHaveTextContent('/servicelogs/5/edit');
    expect(service.requests.filter((request) => request.method === 'PUT')).toEqual([]);
  });

  it('keeps an open draft edit on its row by sync_id, and saves it to that draft at the new service', async () => {
    const service = fakeService({
      'GET /maintenance/drafts': bySide(
        [{ id: 11, sync_id: 'd-1', summary: 'Replace the impeller', task: 'Impeller', status: 'draft' }],
        [
          { id: 11, sync_id: 'd-2', summary: 'Check the anodes', task: 'Anodes', status: 'draft' },
          { id: 30, sync_id: 'd-1', summary: 'Replace the impeller', task: 'Impeller', status: 'draft' },
        ],
      ),
      'PATCH /maintenance/drafts/30/edit': () => ({ id: 30 }),
    });
    const user = renderAt(<ReviewTasksPage />);
    const row = (await screen.findByText('Replace the impeller')).closest('tr') as HTMLElement;
    await user.click(within(row).getByRole('button', { name: 'Edit draft' }));
    await user.type(screen.getByRole('textbox', { name: 'Task' }), ' and gasket');

    await switchService(LOCAL_URL);
    await screen.findByText('Check the anodes');
    expect(screen.getByRole('alert')).toHaveTextContent('Your changes are kept here');
    expect(screen.getByRole('textbox', { name: 'Task' })).toHaveValue('Replace the impeller and gasket');

    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(service.calls('PATCH', '/maintenance/drafts/30/edit')).toHaveLength(1));
    const [save] = service.calls('PATCH', '/maintenance/drafts/30/edit');
    expect(save.headers[SYNC_ID_HEADER]).toBe('d-1');
    expect(save.json).toMatchObject({ summary: 'Replace the impeller and gasket' });
    expect(service.calls('PATCH', '/maintenance/drafts/11/edit')).toEqual([]);
  });
});

describe('a write refused because the record changed under its id', () => {
  it("shows the service's reason over the library and reloads the list", async () => {
    let listed = [{ id: 1, sync_id: 'doc-192', filename: 'manual-192.pdf', file_type: 'pdf', system_tag: 'Engines', upload_date: '2026-01-01', local_path: null }];
    const service = fakeService({
      'GET /documents/': () => listed,
      'DELETE /documents/1': () => json({ detail: CHANGED }, 409),
    });
    const user = renderAt(<DocumentsPage />);
    await user.click(within((await screen.findByText('manual-192.pdf')).closest('tr') as HTMLElement).getByRole('button', { name: /delete/i }));
    listed = [{ ...listed[0], id: 4 }];
    await user.click(within(screen.getByRole('dialog', { name: /delete/i })).getByRole('button', { name: /delete/i }));

    expect(await screen.findByRole('dialog', { name: 'Something went wrong' })).toHaveTextContent(CHANGED);
    expect(service.calls('DELETE', '/documents/1')[0].headers[SYNC_ID_HEADER]).toBe('doc-192');
    await waitFor(() => expect(service.calls('GET', '/documents/')).toHaveLength(2));
  });
});
