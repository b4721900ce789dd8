import { screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dueHoursText, parseHoursField } from '../../../data/engineHours';
import type { MaintenanceTask } from '../../../data/maintenance';
import { fakeService, json } from '../../../test/fakeService';
import { renderAt } from '../../../test/renderAt';
import AddMaintenanceRecordPage from '../../AddMaintenanceRecordPage';
import MaintenanceChecklistPage from '../../MaintenanceChecklistPage';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('engine hours texts', () => {
  it.each([
    [1250, 1210, 'en-US', 'due at 1,250 h (in about 40 h)'],
    [1250, 1262, 'en-US', 'overdue by 12 h'],
    [1250, 1249.8, 'en-US', 'due at 1,250 h (in about 0 h)'],
    [1250, undefined, 'en-US', 'due at 1,250 h'],
    [1250.5, 210, 'de-DE', 'due at 1.250,5 h (in about 1.041 h)'],
  ])('due at %s with the meter at %s (%s)', (due, latest, locale, text) => {
    expect(dueHoursText(due, latest, locale)).toBe(text);
  });

  it('reads a field: empty is none, a negative or non-number is no reading', () => {
    expect(parseHoursField(' ')).toBeUndefined();
    expect(parseHoursField('1250.5')).toBe(1250.5);
    expect(parseHoursField('-3')).toBeNaN();
    expect(parseHoursField('12h')).toBeNaN();
  });
});

const tasks: MaintenanceTask[] = [
  { id: 1, equipment: 'Gearbox', summary: 'Check the gearbox oil', interval: 'Every 50 hours', next_due_date: '2027-01-20', due_hours: 1250 },
  { id: 2, equipment: 'Hull', summary: 'Inspect the anodes', interval: 'Every 6 months', next_due_date: '2027-06-01' },
];
const readings = [
  { id: 2, engine: 'main', date: '2026-12-01', hours: 1210, new_meter: false },
  { id: 1, engine: 'main', date: '2026-11-01', hours: 1180, new_meter: false },
];
const rowOf = (text: string) => screen.getByText(text).closest('tr') as HTMLElement;

describe('engine hours on the checklist', () => {
  it('shows how far off an hours task is, sends the reading given on Complete, and reloads the readings', async () => {
    const service = fakeService({
      'GET /maintenance/tasks': () => tasks,
      'GET /maintenance/engine-hours': () => readings,
      'PATCH /maintenance/tasks/1/complete': () => tasks[0],
    });
    const user = renderAt(<MaintenanceChecklistPage />);
    expect(await within(await screen.findByRole('region', { name: 'Engine hours' })).findByText(/Latest reading: 1,210 h/)).toBeInTheDocument();
    expect(within(rowOf('Check the gearbox oil')).getByText('due at 1,250 h (in about 40 h)')).toBeInTheDocument();
    expect(within(rowOf('Inspect the anodes')).queryByText(/due at/)).toBeNull();

    await user.click(within(rowOf('Check the gearbox oil')).getByRole('button', { name: 'Complete' }));
    const banner = screen.getByRole('alertdialog', { name: 'Mark this maintenance task as complete?' });
    await user.type(within(banner).getByLabelText('Engine hours (optional)'), '1251.5');
    await user.click(within(banner).getByRole('button', { name: 'Confirm' }));
    await waitFor(() => expect(service.calls('PATCH', '/maintenance/tasks/1/complete')).toHaveLength(1));
    expect(service.calls('PATCH', '/maintenance/tasks/1/complete')[0].json).toEqual({ engine_hours: 1251.5 });
    await waitFor(() => expect(service.calls('GET', '/maintenance/engine-hours')).toHaveLength(2));
  });

  it('completes without a body when no reading is given', async () => {
    const service = fakeService({
      'GET /maintenance/tasks': () => tasks,
      'GET /maintenance/engine-hours': () => [],
      'PATCH /maintenance/tasks/2/complete': () => tasks[1],
    });
    const user = renderAt(<MaintenanceChecklistPage />);
    await screen.findByText('Inspect the anodes');
    expect(within(rowOf('Check the gearbox oil')).getByText('due at 1,250 h')).toBeInTheDocument();
    await user.click(within(rowOf('Inspect the anodes')).getByRole('button', { name: 'Complete' }));
    await user.click(screen.getByRole('button', { name: 'Confirm' }));
    await waitFor(() => expect(service.calls('PATCH', '/maintenance/tasks/2/complete')).toHaveLength(1));
    expect(service.calls('PATCH', '/maintenance/tasks/2/complete')[0].json).toBeUndefined();
  });

  it('records a reading from the box, a new meter marked, and says why one is refused', async () => {
    let refuse = true;
    const service = fakeService({
      'GET /maintenance/tasks': () => tasks,
      'GET /maintenance/engine-hours': () => readings,
      'POST /maintenance/engine-hours': (request) =>
        refuse
          ? json({ detail: '1200 h on 2026-12-14 is less than the 1210 h recorded on 2026-12-01, and an hour meter does not run backwards.' }, 422)
          : { id: 3, engine: 'main', date: '2026-12-14', ...(request.json as object) },
    });
    const user = renderAt(<MaintenanceChecklistPage />);
    const box = within(await screen.findByRole('region', { name: 'Engine hours' }));
    await user.type(box.getByLabelText('Engine hours reading'), '1200');
    await user.click(box.getByRole('button', { name: 'Record reading' }));
    expect(await box.findByRole('alert')).toHaveTextContent('Could not record the reading. 1200 h on 2026-12-14 is less than');
    expect(box.getByLabelText('Engine hours reading')).toHaveValue(1200);

    refuse = false;
    await user.click(box.getByLabelText('New meter'));
    await user.click(box.getByRole('button', { name: 'Record reading' }));
    await waitFor(() => expect(service.calls('POST', '/maintenance/engine-hours')).toHaveLength(2));
    expect(service.calls('POST', '/maintenance/engine-hours')[1].json).toEqual({ engine: 'main', hours: 1200, new_meter: true });
    // The tasks are dated again by the reading.
    await waitFor(() => expect(service.calls('GET', '/maintenance/tasks')).toHaveLength(2));
    expect(box.queryByRole('alert')).toBeNull();
  });
});

describe('engine hours on New Entry', () => {
  it('sends the reading given as engine_hours', async () => {
    const service = fakeService({ 'POST /maintenance/add': (request) => ({ id: 9, ...(request.json as object) }) });
    const user = renderAt(<AddMaintenanceRecordPage />, { path: '/maintenance/add' });
    await user.selectOptions(screen.getByLabelText('Technical System'), 'Propulsion');
    await user.type(screen.getByLabelText('Service Description'), 'Gearbox oil changed');
    await user.type(screen.getByLabelText('Engine Hours (optional)'), '1250');
    await user.click(screen.getByRole('button', { name: 'Commit to Record' }));
    await waitFor(() => expect(service.calls('POST', '/maintenance/add')).toHaveLength(1));
    expect(service.calls('POST', '/maintenance/add')[0].json).toMatchObject({ summary: 'Gearbox oil changed', engine_hours: 1250 });
  });
});
