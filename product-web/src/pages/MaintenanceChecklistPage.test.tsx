import { addDays } from 'date-fns';
import { screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toLocalDateKey } from '../core/format/dates';
import { fakeService, json } from '../test/fakeService';
import { renderAt } from '../test/renderAt';
import type { MaintenanceTask } from '../data/maintenance';
import MaintenanceChecklistPage from './MaintenanceChecklistPage';

const day = (offset: number) => toLocalDateKey(addDays(new Date(), offset));

const tasks: MaintenanceTask[] = [
  { id: 1, equipment: 'Main Engine', summary: 'Change the oil', interval: 'Every 250 hours', last_completed_date: '2025-03-14', next_due_date: day(-1) },
  { id: 2, equipment: 'GENERATOR', summary: 'Replace the fuel filter', interval: 'annually', next_due_date: day(0) },
  { id: 3, equipment: 'Watermaker', summary: 'Flush the membrane', interval: 'monthly', next_due_date: day(7) },
  { id: 4, equipment: 'engine room fans', summary: 'Clean the fans', interval: 'yearly', next_due_date: day(8) },
  { id: 5, summary: 'Check the liferaft', interval: 'every 3 years' },
];

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const bodyRows = () => screen.getAllByRole('row').slice(1);
const rowOf = (text: string) => screen.getByText(text).closest('tr') as HTMLElement;

describe('MaintenanceChecklistPage', () => {
  it('shows each task with its long dates and due state, coloured by it', async () => {
    fakeService({ 'GET /maintenance/tasks': () => tasks });
    renderAt(<MaintenanceChecklistPage />);
    await screen.findByText('Change the oil');
    const cells = (text: string) => within(rowOf(text)).getAllByRole('cell').map((cell) => cell.textContent);
    expect(cells('Change the oil').slice(3, 6)).toEqual(['Mar 14, 2025', expect.any(String), 'Overdue']);
    expect(cells('Replace the fuel filter')[5]).toBe('Due Soon');
    expect(cells('Flush the membrane')[5]).toBe('Due Soon');
    expect(cells('Clean the fans')[5]).toBe('Upcoming');
    expect(cells('Check the liferaft').slice(3, 6)).toEqual(['N/A', 'N/A', 'N/A']);
    expect(rowOf('Change the oil').className).toContain('bg-red-50');
    expect(rowOf('Replace the fuel filter').className).toContain('bg-orange-50');
    expect(rowOf('Clean the fans').className).toContain('bg-green-50');
    expect(rowOf('Check the liferaft').className).toContain('even:bg-slate-50');
  });

  it('filters by equipment in any case, hiding tasks without equipment, and a new filter clears the sort', async () => {
    fakeService({ 'GET /maintenance/tasks': () => tasks });
    const user = renderAt(<MaintenanceChecklistPage />);
    await screen.findByText('Change the oil');
    await user.click(screen.getByRole('button', { name: /^Task/ }));
    await user.type(screen.getByPlaceholderText('e.g., Main Engine'), 'engine');
    expect(bodyRows().map((row) => within(row).getAllByRole('cell')[1].textContent)).toEqual(['Change the oil', 'Clean the fans']);
    expect(screen.getByRole('button', { name: /^Task/ })).toHaveTextContent(/^Task$/);
    await user.type(screen.getByPlaceholderText('e.g., Main Engine'), ' nothing');
    expect(screen.getByText('No task matches this equipment.')).toBeInTheDocument();
  });

  it('completes a task after confirmation and reloads; a failed completion keeps the banner and says why', async () => {
    let fail = true;
    const service = fakeService({
      'GET /maintenance/tasks': () => tasks,
      'PATCH /maintenance/tasks/3/complete': () => (fail ? json({ detail: 'Unknown task' }, 404) : tasks[2]),
    });
    const user = renderAt(<MaintenanceChecklistPage />);
    await screen.findByText('Flush the membrane');
    await user.click(within(rowOf('Flush the membrane')).getByRole('button', { name: 'Complete' }));
    const banner = () => screen.getByRole('alertdialog', { name: 'Mark this maintenance task as complete?' });
    await user.click(within(banner()).getByRole('button', { name: 'Confirm' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not mark the task complete. Unknown task');
    expect(banner()).toBeInTheDocument();

    fail = false;
    await user.click(within(banner()).getByRole('button', { name: 'Confirm' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    await waitFor(() => expect(service.calls('GET', '/maintenance/tasks')).toHaveLength(2));
    expect(screen.getByText(/“Flush the membrane” is done and recorded in the history/)).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Open the history' })).toHaveAttribute('href', '/maintenance/history');
  });
});
