import { addDays } from 'date-fns';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toLocalDateKey } from '../core/format/dates';
import { deferred, fakeService, json } from '../test/fakeService';
import { renderAt } from '../test/renderAt';
import type { MaintenanceCalendarEvent } from '../data/maintenance';
import MaintenanceCalendarPage from './MaintenanceCalendarPage';
import MaintenancePage from './MaintenancePage';
import { formatShortDate } from '../core/format/dates';

// Mid-month, so every date used below is in the month the calendar opens on.
const today = new Date(2026, 11, 14, 15, 0);
const day = (offset: number) => toLocalDateKey(addDays(today, offset));
const event = (id: number, title: string, date: string): MaintenanceCalendarEvent => ({ id, title, start: date, end: date, allDay: true, status: 'confirmed' });

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.useFakeTimers({ now: today, toFake: ['Date'] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const eventBoxes = () => Array.from(document.querySelectorAll<HTMLElement>('.rbc-event'));
const eventTitles = () => eventBoxes().map((box) => box.textContent);
const eventBox = (title: string) => eventBoxes().find((box) => box.textContent === title) as HTMLElement;
const shows = (title: string) => waitFor(() => expect(eventTitles()).toContain(title));

async function moveTo(title: string, date: string) {
  fireEvent.click(eventBox(title));
  const panel = within(await screen.findByRole('region', { name: 'Selected task' }));
  fireEvent.change(panel.getByLabelText('New due date'), { target: { value: date } });
  fireEvent.click(panel.getByRole('button', { name: 'Reschedule' }));
}

describe('MaintenanceCalendarPage', () => {
  it('colours events by how soon they are due', async () => {
    fakeService({
      'GET /maintenance/calendar': () => [event(1, 'Antifouling', day(-1)), event(2, 'Oil change', day(0)), event(3, 'Rigging check', day(10))],
    });
    renderAt(<MaintenanceCalendarPage />);
    await shows('Oil change');
    expect(eventBox('Antifouling')).toHaveStyle({ backgroundColor: '#F44336' });
    expect(eventBox('Oil change')).toHaveStyle({ backgroundColor: '#FF9800' });
    expect(eventBox('Rigging check')).toHaveStyle({ backgroundColor: '#4CAF50' });
  });

  it('moves to a task due months ahead from the next-due line', async () => {
    fakeService({ 'GET /maintenance/calendar': () => [event(1, 'Antifouling', day(-3)), event(2, 'Rig survey', '2027-12-14')] });
    renderAt(<MaintenanceCalendarPage />);
    const jump = await screen.findByRole('button', { name: 'Show on calendar' });
    expect(jump.parentElement).toHaveTextContent(`2 scheduled tasks (1 overdue); next: Rig survey on ${formatShortDate(new Date(2027, 11, 14))}.`);
    expect(eventTitles()).toEqual(['Antifouling']);
    fireEvent.click(jump);
    await shows('Rig survey');
    expect(screen.getByText('December 2027')).toBeInTheDocument();
  });

  it('reschedules to the chosen local day and shows only the newest reload', async () => {
    const reloads = [deferred<Response>(), deferred<Response>()];
    let loads = 0;
    const service = fakeService({
      'GET /maintenance/calendar': () => (loads++ === 0 ? [event(7, 'Oil change', day(2))] : reloads[loads - 2].promise),
      'PATCH /maintenance/tasks/7/reschedule': () => ({ id: 7 }),
    });
    renderAt(<MaintenanceCalendarPage />);
    await shows('Oil change');

    await moveTo('Oil change', day(3));
    await waitFor(() => expect(loads).toBe(2));
    await moveTo('Oil change', day(4));
    await waitFor(() => expect(loads).toBe(3));
    expect(service.calls('PATCH', '/maintenance/tasks/7/reschedule').map((call) => call.path)).toEqual([
      `/maintenance/tasks/7/reschedule?new_date=${day(3)}`,
      `/maintenance/tasks/7/reschedule?new_date=${day(4)}`,
    ]);

    // The newer reload answers first; the older one, arriving late, is dropped.
    reloads[1].resolve(json([event(7, 'Oil change (day 4)', day(4))]));
    await shows('Oil change (day 4)');
    reloads[0].resolve(json([event(7, 'Oil change (day 3)', day(3))]));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(eventTitles()).toEqual(['Oil change (day 4)']);
  });

  it('keeps the event where it was and says why when a reschedule fails', async () => {
    fakeService({
      'GET /maintenance/calendar': () => [event(7, 'Oil change', day(2))],
      'PATCH /maintenance/tasks/7/reschedule': () => json({ detail: 'new_date must be a calendar date' }, 422),
    });
    renderAt(<MaintenanceCalendarPage />);
    await shows('Oil change');
    await moveTo('Oil change', day(5));
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not move "Oil change". new_date must be a calendar date');
    expect(eventTitles()).toEqual(['Oil change']);
  });

  it('loads the calendar again each time its tab in the hub is opened', async () => {
    const service = fakeService({ 'GET /maintenance/calendar': () => [], 'GET /maintenance/tasks': () => [], 'GET /maintenance/engine-hours': () => [] });
    renderAt(<MaintenancePage />, { path: '/maintenance' });
    // Drafts are not repeated here: they have their own page.
    expect(screen.queryByRole('tab', { name: 'Drafts' })).toBeNull();
    expect(screen.getByRole('tab', { name: 'Checklist' })).toHaveAttribute('aria-selected', 'true');
    fireEvent.click(screen.getByRole('tab', { name: 'Calendar' }));
    await screen.findByRole('heading', { name: 'Maintenance Calendar' });
    fireEvent.click(screen.getByRole('tab', { name: 'Checklist' }));
    fireEvent.click(screen.getByRole('tab', { name: 'Calendar' }));
    await waitFor(() => expect(service.calls('GET', '/maintenance/calendar')).toHaveLength(2));
  });
});
