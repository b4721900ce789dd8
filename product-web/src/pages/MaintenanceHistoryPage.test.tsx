import { screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeService, json } from '../test/fakeService';
import { renderAt } from '../test/renderAt';
import type { MaintenanceTask } from '../data/maintenance';
import MaintenanceHistoryPage from './MaintenanceHistoryPage';

const history: MaintenanceTask[] = [
  { id: 1, equipment: 'Electrical', summary: 'Replaced the house battery bank', technician: 'Volt Marine', cost: 1234.5, last_completed_date: '2026-03-02T10:15:00Z' },
  { id: 2, equipment: 'Propulsion', summary: 'Impeller and gasket', technician: 'Solent Marine', cost: 412.5, last_completed_date: '2026-04-03', invoice_filename: 'invoice 1042 #A.pdf', invoice_number: 'INV-24-0871' },
  { id: 3, equipment: 'Plumbing', summary: 'Cleared the heads', technician: 'Self', cost: 0, last_completed_date: '2026-03-02T10:15:00Z' },
];

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const rows = () => screen.getAllByTestId('history-row');
const rowOf = (text: string) => rows().find((row) => row.textContent?.includes(text)) as HTMLElement;

describe('MaintenanceHistoryPage', () => {
  it('lists records newest first (ties in received order), searches in any case and counts every record', async () => {
    fakeService({ 'GET /maintenance/history': () => history });
    const user = renderAt(<MaintenanceHistoryPage />);
    await screen.findAllByTestId('history-row');
    expect(rows().map((row) => within(row).getAllByRole('cell')[1].textContent)).toEqual([
      'PropulsionImpeller and gasket',
      'ElectricalReplaced the house battery bank',
      'PlumbingCleared the heads',
    ]);
    expect(within(rowOf('Impeller')).getByText('£412.50')).toBeInTheDocument();
    expect(within(rowOf('battery')).getByText('£1,234.50')).toBeInTheDocument();
    expect(within(rowOf('heads')).getByText('£0.00')).toBeInTheDocument();

    await user.type(screen.getByPlaceholderText(/Search history/), 'prop');
    expect(rows()).toHaveLength(1);
    await user.clear(screen.getByPlaceholderText(/Search history/));
    await user.type(screen.getByPlaceholderText(/Search history/), 'VOLT');
    expect(rows().map((row) => row.textContent)).toEqual([expect.stringContaining('Volt Marine')]);
    expect(screen.getByTestId('total-entries')).toHaveTextContent('3');
    await user.type(screen.getByPlaceholderText(/Search history/), 'nothing like it');
    expect(screen.getByText('No matching records found')).toBeInTheDocument();
    // The invoice's number and its file name find the record made from it.
    for (const search of ['INV-24-0871', 'inv-24', 'invoice 1042']) {
      await user.clear(screen.getByPlaceholderText(/Search history/));
      await user.type(screen.getByPlaceholderText(/Search history/), search);
      expect(rows().map((row) => row.textContent)).toEqual([expect.stringContaining('Impeller and gasket')]);
    }
  });

  it('opens a stored invoice by its escaped name; records without one have no invoice button', async () => {
    const service = fakeService({
      'GET /maintenance/history': () => history,
      'GET /maintenance/invoices/invoice%201042%20%23A.pdf': () =>
        new Response('%PDF-1.4', { headers: { 'Content-Type': 'application/pdf' } }),
    });
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    URL.createObjectURL = vi.fn(() => 'blob:invoice');
    URL.revokeObjectURL = vi.fn();
    const user = renderAt(<MaintenanceHistoryPage />);
    await screen.findAllByTestId('history-row');
    expect(within(rowOf('battery')).queryByRole('button', { name: 'View Invoice' })).toBeNull();
    await user.click(within(rowOf('Impeller')).getByRole('button', { name: 'View Invoice' }));
    await waitFor(() => expect(open).toHaveBeenCalledWith('blob:invoice', '_blank', 'noopener,noreferrer'));
    expect(service.requests.at(-1)?.headers.Authorization).toBeUndefined();
  });

  it('asks before deleting, keeps the dialog open with the reason when the delete fails, and reloads after one that works', async () => {
    let refuse = true;
    const service = fakeService({
      'GET /maintenance/history': () => (refuse ? history : history.slice(1)),
      'DELETE /maintenance/1': () => (refuse ? json({ detail: 'The record is locked' }, 409) : history[0]),
    });
    const user = renderAt(<MaintenanceHistoryPage />);
    await screen.findAllByTestId('history-row');
    await user.click(within(rowOf('battery')).getByRole('button', { name: 'Delete Record' }));
    const dialog = within(screen.getByRole('dialog', { name: 'Delete Maintenance Record?' }));
    expect(dialog.getByText(/Electrical service on/)).toBeInTheDocument();

    await user.click(dialog.getByRole('button', { name: 'Confirm Delete' }));
    expect(await dialog.findByText(/The record is locked/)).toBeInTheDocument();

    refuse = false;
    await user.click(dialog.getByRole('button', { name: 'Confirm Delete' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(rows()).toHaveLength(2));
    expect(service.calls('DELETE', '/maintenance/1')).toHaveLength(2);
  });

  it('prints only the records shown when "Export PDF" is pressed', async () => {
    fakeService({ 'GET /maintenance/history': () => history });
    const print = vi.spyOn(window, 'print').mockImplementation(() => undefined);
    const user = renderAt(<MaintenanceHistoryPage />);
    await screen.findAllByTestId('history-row');
    await user.type(screen.getByPlaceholderText(/Search history/), 'solent');
    await user.click(screen.getByRole('button', { name: 'Export PDF' }));
    expect(print).toHaveBeenCalledTimes(1);
    const printed = screen.getByTestId('printable-history');
    expect(within(printed).getAllByRole('row')).toHaveLength(2);
    expect(printed).toHaveTextContent('1 record matching “solent”');
  });

  it('says so when the history cannot be loaded', async () => {
    fakeService({ 'GET /maintenance/history': () => json({ detail: 'Database is busy' }, 503) });
    renderAt(<MaintenanceHistoryPage />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not load the maintenance history. Database is busy');
  });
});
