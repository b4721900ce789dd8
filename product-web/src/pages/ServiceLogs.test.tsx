import { screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeService, json } from '../test/fakeService';
import { renderAt } from '../test/renderAt';
import ServiceLogDetailPage from './ServiceLogDetailPage';
import ServiceLogForm from './ServiceLogForm';
import ServiceLogsPage from './ServiceLogsPage';
import { formatShortDate } from '../core/format/dates';

const stored = { id: 5, system: 'Plumbing', technician: 'Self', date: '2026-11-02T09:00:00Z', details: 'Replaced the joker valve', vessel: 'Kestrel' };

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const location = () => screen.getByTestId('location');

describe('service logs', () => {
  it('lists logs as cards, with "Date not recorded" for a log without date', async () => {
    fakeService({ 'GET /service-logs': () => [stored, { id: 6, system: 'Electrics', technician: 'Volt Marine', details: '' }] });
    renderAt(<ServiceLogsPage />, { path: '/servicelogs' });
    await screen.findByText('Electrics');
    expect(screen.getByText('Date not recorded')).toBeInTheDocument();
    expect(screen.getByText(formatShortDate(new Date(stored.date)))).toBeInTheDocument();
    expect(screen.getAllByRole('link', { name: 'View Details' }).map((link) => link.getAttribute('href'))).toEqual([
      '/servicelogs/5',
      '/servicelogs/6',
    ]);
  });

  it('says so when there is no log yet, and only once the list has come', async () => {
    const answer = deferred<unknown>();
    fakeService({ 'GET /service-logs': () => answer.promise });
    renderAt(<ServiceLogsPage />, { path: '/servicelogs' });
    expect(screen.queryByText(/No service logs yet/)).not.toBeInTheDocument();
    answer.resolve([]);
    expect(await screen.findByText(/No service logs yet/)).toBeInTheDocument();
  });

  it('creates a log with exactly its three fields, an empty technician included, and returns to the list', async () => {
    const service = fakeService({ 'POST /service-logs': () => ({ id: 9 }) });
    const user = renderAt(<ServiceLogForm />, { path: '/servicelogs/new' });
    expect(screen.getByRole('heading', { name: 'New Service Log' })).toBeInTheDocument();
    await user.type(screen.getByLabelText('System'), 'Engines');
    await user.type(screen.getByLabelText('Details'), 'Oil change');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(location()).toHaveTextContent(/^\/servicelogs$/));
    expect(service.calls('POST', '/service-logs')[0].json).toEqual({ system: 'Engines', technician: '', details: 'Oil change' });
  });

  it.each([
    ['nothing filled in', {}, ['System', 'Details']],
    ['only a system', { System: 'Engines' }, ['Details']],
    ['details but a blank system', { System: '   ', Technician: 'Sam', Details: 'Oil change' }, ['System']],
  ])('says what a log needs before sending it, and keeps the input: %s', async (_case, typed: Record<string, string>, missing) => {
    const service = fakeService({ 'POST /service-logs': () => ({ id: 9 }) });
    const user = renderAt(<ServiceLogForm />, { path: '/servicelogs/new' });
    for (const [label, text] of Object.entries(typed)) await user.type(screen.getByLabelText(label), text);
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('A service log needs at least a system and details.');
    for (const label of ['System', 'Technician', 'Details']) {
      expect(screen.getByLabelText(label)).toHaveValue(typed[label] ?? '');
      expect(screen.getByLabelText(label)).toHaveAttribute('aria-invalid', String(missing.includes(label)));
    }
    expect(service.calls('POST', '/service-logs')).toHaveLength(0);
    expect(location()).toHaveTextContent('/servicelogs/new');
  });

  it('sends an edited log back whole, its id, date and unknown fields included; a failed save stays and says why', async () => {
    let refuse = true;
    const service = fakeService({
      'GET /service-logs/5': () => stored,
      'PUT /service-logs/5': () => (refuse ? json({ detail: 'system is too long' }, 422) : stored),
    });
    const user = renderAt(<ServiceLogForm />, { path: '/servicelogs/:id/edit', address: '/servicelogs/5/edit' });
    expect(screen.getByRole('heading', { name: 'Edit Service Log' })).toBeInTheDocument();
    await waitFor(() => expect(screen.getByLabelText('Details')).toHaveValue('Replaced the joker valve'));
    await user.type(screen.getByLabelText('Technician'), ' and crew');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not save the service log. system is too long');
    expect(location()).toHaveTextContent('/servicelogs/5/edit');

    refuse = false;
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(location()).toHaveTextContent(/^\/servicelogs$/));
    expect(service.calls('PUT', '/service-logs/5')[1].json).toEqual({ ...stored, technician: 'Self and crew' });
  });

  it('sends nothing when the edit form is saved before the log has loaded', async () => {
    const load = deferred<Response>();
    const service = fakeService({ 'GET /service-logs/5': () => load.promise, 'PUT /service-logs/5': () => ({}) });
    const user = renderAt(<ServiceLogForm />, { path: '/servicelogs/:id/edit', address: '/servicelogs/5/edit' });
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('A service log needs at least a system and details.');
    expect(service.calls('PUT', '/service-logs/5')).toHaveLength(0);
  });

  it('shows a log and deletes it only once the user confirms', async () => {
    let refuse = true;
    const service = fakeService({
      'GET /service-logs/6': () => ({ id: 6, system: 'Electrics', technician: 'Volt Marine', details: 'New shore power lead' }),
      'DELETE /service-logs/6': () => (refuse ? json({ detail: 'The database is busy.' }, 503) : {}),
    });
    const user = renderAt(<ServiceLogDetailPage />, { path: '/servicelogs/:id', address: '/servicelogs/6' });
    expect(screen.getByText('Loading...')).toBeInTheDocument();
    await screen.findByRole('heading', { name: 'Service Log Details' });
    expect(screen.getByText('Not recorded')).toBeInTheDocument();

    // Cancel deletes nothing.
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    const dialog = await screen.findByRole('dialog');
    expect(dialog).toHaveTextContent('Delete Service Log?');
    expect(dialog).toHaveTextContent('Electrics on an unrecorded date');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(service.calls('DELETE', '/service-logs/6')).toHaveLength(0);

    // A failed delete keeps the dialog open and says why; confirming again deletes.
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    await user.click(await screen.findByRole('button', { name: 'Confirm Delete' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not delete the service log.');
    expect(location()).toHaveTextContent('/servicelogs/6');
    refuse = false;
    await user.click(screen.getByRole('button', { name: 'Confirm Delete' }));
    await waitFor(() => expect(location()).toHaveTextContent(/^\/servicelogs$/));
    expect(service.calls('DELETE', '/service-logs/6')).toHaveLength(2);
  });
});
