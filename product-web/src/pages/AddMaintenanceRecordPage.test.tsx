import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeService, json } from '../test/fakeService';
import { renderAt } from '../test/renderAt';
import { toLocalDateKey } from '../core/format/dates';
import AddMaintenanceRecordPage from './AddMaintenanceRecordPage';

const invoice = new File(['%PDF-1.4'], 'invoice 1042.pdf', { type: 'application/pdf' });

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const renderPage = () => renderAt(<AddMaintenanceRecordPage />, { path: '/maintenance/add' });
const field = (label: string) => screen.getByLabelText(label);
const panel = () => within(screen.getByRole('region', { name: 'Extracted Fields' }));

describe('AddMaintenanceRecordPage', () => {
  it('pre-fills the form from an invoice, keeping what was typed during the upload, and saves it with its date and invoice', async () => {
    const upload = deferred<Response>();
    const service = fakeService({
      'POST /maintenance/upload': () => upload.promise,
      'POST /maintenance/add': (request) => ({ id: 9, ...(request.json as object) }),
    });
    const user = renderPage();
    expect(field('Service Date')).toHaveValue(toLocalDateKey(new Date()));

    await user.upload(screen.getByLabelText('Service document'), invoice);
    expect(screen.getByRole('button', { name: /Upload Service Document/ })).toBeDisabled();
    await user.selectOptions(field('Technical System'), 'Propulsion');
    await user.type(field('Service Description'), 'Typed while reading');
    upload.resolve(
      json({
        filename: 'invoice 1042.pdf',
        invoice_filename: 'invoice-1042.pdf',
        extracted_fields: { supplier: 'Solent Marine', invoice_number: 'INV-1042', date: '2026-04-03', parts_used: ['Impeller', 'Gasket'], total_cost: 412.5 },
      }),
    );

    expect(await screen.findByText('Document parsed and key fields extracted successfully.')).toBeInTheDocument();
    expect(field('Service Date')).toHaveValue('2026-04-03');
    expect(field('Technical System')).toHaveValue('Propulsion');
    expect(field('Technician / Company')).toHaveValue('Solent Marine');
    expect(field('Financial Cost (GBP)')).toHaveValue(412.5);
    expect(field('Service Description')).toHaveValue('Typed while reading');
    expect(panel().getByText('INV-1042')).toBeInTheDocument();
    expect(panel().getByText('Impeller, Gasket')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Commit to Record' }));
    await waitFor(() => expect(screen.getByTestId('location')).toHaveTextContent('/maintenance/history'));
    expect(service.calls('POST', '/maintenance/add')[0].json).toEqual({
      task: 'Typed while reading',
      summary: 'Typed while reading',
      interval: 'monthly',
      equipment: 'Propulsion',
      status: 'confirmed',
      technician: 'Solent Marine',
      cost: 412.5,
      service_date: '2026-04-03',
      invoice_filename: 'invoice-1042.pdf',
    });
  });

  it('reads an answer without fields as an empty invoice: "Other", "Unknown" lines, and a total of 0 shown empty', async () => {
    let answer: unknown = {};
    fakeService({ 'POST /maintenance/upload': () => answer });
    const user = renderPage();
    await user.upload(screen.getByLabelText('Service document'), invoice);
    await screen.findByRole('region', { name: 'Extracted Fields' });
    expect(field('Technical System')).toHaveValue('Other');
    expect(panel().getAllByText('Unknown')).toHaveLength(4);
    expect(panel().getByText('None detected')).toBeInTheDocument();

    fireEvent.change(field('Financial Cost (GBP)'), { target: { value: '80' } });
    answer = { extracted_fields: { total_cost: 0 } };
    await user.upload(screen.getByLabelText('Service document'), invoice);
    await waitFor(() => expect(panel().getByText('0')).toBeInTheDocument());
    expect(field('Financial Cost (GBP)')).toHaveValue(null);
  });

  it("says why an upload failed and keeps the previous invoice's panel; a failed save keeps the form", async () => {
    let refuse = false;
    fakeService({
      'POST /maintenance/upload': () =>
        refuse ? json({ detail: 'This file does not look like an invoice.' }, 422) : { extracted_fields: { supplier: 'Solent Marine' } },
      'POST /maintenance/add': () => json({ detail: 'Unknown invoice' }, 422),
    });
    const user = renderPage();
    await user.upload(screen.getByLabelText('Service document'), invoice);
    await panel().findByText('Solent Marine');

    refuse = true;
    await user.upload(screen.getByLabelText('Service document'), new File(['hello'], 'notes.txt'));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Failed to extract data from invoice. This file does not look like an invoice.',
    );
    expect(panel().getByText('Solent Marine')).toBeInTheDocument();

    await user.type(field('Service Description'), 'Antifouling');
    await user.click(screen.getByRole('button', { name: 'Commit to Record' }));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('Failed to save maintenance record. Unknown invoice'));
    expect(field('Service Description')).toHaveValue('Antifouling');
    expect(screen.getByTestId('location')).toHaveTextContent('/maintenance/add');
  });

  it('asks for a category before saving and sends nothing', async () => {
    const service = fakeService({});
    const user = renderPage();
    // The platform's validation is what stops a real submit; the page checks again.
    fireEvent.submit(screen.getByRole('button', { name: 'Commit to Record' }).closest('form') as HTMLFormElement);
    expect(await screen.findByRole('alert')).toHaveTextContent('Please select a technical system.');
    expect(field('Technical System')).toBeRequired();
    expect(service.requests).toHaveLength(0);
    await user.type(field('Financial Cost (GBP)'), 'abc');
    expect(field('Financial Cost (GBP)')).toHaveValue(null);
  });
  it('refuses a service date after today before sending, and says so', async () => {
    const service = fakeService({ 'POST /maintenance/add': (request) => ({ id: 9, ...(request.json as object) }) });
    const user = renderPage();
    const today = toLocalDateKey(new Date());
    expect(field('Service Date')).toHaveAttribute('max', today);
    await user.selectOptions(field('Technical System'), 'Propulsion');
    await user.type(field('Service Description'), 'Oil change');
    fireEvent.change(field('Service Date'), { target: { value: '9999-01-14' } });
    expect(screen.getByRole('alert')).toHaveTextContent('The service date cannot be in the future.');
    expect(field('Service Date')).toHaveAttribute('aria-invalid', 'true');
    fireEvent.submit(screen.getByRole('button', { name: 'Commit to Record' }).closest('form') as HTMLFormElement);
    expect(service.calls('POST', '/maintenance/add')).toHaveLength(0);

    fireEvent.change(field('Service Date'), { target: { value: today } });
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Commit to Record' }));
    await waitFor(() => expect(service.calls('POST', '/maintenance/add')).toHaveLength(1));
    expect(service.calls('POST', '/maintenance/add')[0].json).toMatchObject({ task: 'Oil change', service_date: today });
  });

  it.each([
    ['a category the form has', 'Propulsion', 'Propulsion'],
    ['none', undefined, 'Other'],
    ['a name the form does not offer', 'Engines', 'Other'],
  ])("takes the invoice's system when the category is not chosen yet: %s", async (_case, system, shown) => {
    fakeService({ 'POST /maintenance/upload': () => ({ extracted_fields: { system } }) });
    const user = renderPage();
    await user.upload(screen.getByLabelText('Service document'), invoice);
    await screen.findByRole('region', { name: 'Extracted Fields' });
    expect(field('Technical System')).toHaveValue(shown);
  });
});
