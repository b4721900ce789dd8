// The maintenance pages in Chromium against a real keelory-api: an invoice that
// fills the add form and is kept with the saved record, a manual whose drafted
// tasks are reviewed and accepted, the checklist and calendar that show the
// accepted task, its completion growing the history, and a drag on the
// calendar that moves its due date.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { makePdf } from '../answers/documents.mjs';
import { apiAsUser } from '../library/apiAsUser.mjs';
import { missingServer, signIn, startStack, UI_URL } from './harness.mjs';

const INVOICE = {
  name: 'solent-invoice-1042.pdf',
  mimeType: 'application/pdf',
  buffer: makePdf([
    [
      'Solent Marine Services Ltd',
      'Hamble Point Marina, Southampton SO31 4NB',
      'INVOICE',
      'Invoice No: INV-1042',
      'Invoice Date: 03/04/2026',
      'Bill to: Yacht Kestrel',
      'Service: Raw-water pump impeller and gasket replaced, engine oil changed.',
      'Impeller kit                  £64.50',
      'Engine oil 15W-40, 5 L        £48.00',
      'Engineer labour               £300.00',
      'Total                         £412.50',
    ],
  ]),
};

const MANUAL = {
  name: 'yanmar-3ym30-manual.pdf',
  mimeType: 'application/pdf',
  buffer: makePdf([
    ['Yanmar 3YM30 Operation Manual', 'Contents', 'Safety instructions'],
    ['Engine maintenance', 'Check the V-belt tension every 50 hours.'],
    ['Cooling system', 'Replace the raw-water pump impeller every 2 years.'],
  ]),
};

const IMPELLER = /raw-water pump impeller/i;

/** A local calendar day `offset` days from today, yyyy-MM-dd. */
function dayKey(offset) {
  const date = new Date();
  date.setDate(date.getDate() + offset);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
}

/** The app's one date form as the browser writes it: "Dec 14, 2026" or "14 Dec 2026", by its locale. */
function dayText(page, date) {
  return page.evaluate((time) => new Date(time).toLocaleDateString(undefined, { day: '2-digit', month: 'short', year: 'numeric' }), date.getTime());
}

describe('maintenance', { skip: missingServer() ?? false }, () => {
  let stack;
  let page;
  before(async () => {
    stack = await startStack();
    page = await stack.newPage();
    await signIn(page, stack.email, stack.password);
  });
  after(async () => {
    await page?.context().close();
    await stack?.stop();
  });

  const historyRows = () => page.getByTestId('history-row');

  it('fills the add form from an invoice, saves it, and opens the invoice from the history', async () => {
    // "Maintain" in the sidebar leads to the history; "New Entry" to the form.
    await page.getByRole('link', { name: 'Maintain' }).click();
    await page.waitForURL(`${UI_URL}/maintenance/history`);
    await page.getByText('No matching records found').waitFor();
    await page.getByRole('link', { name: 'New Entry' }).click();
    await page.waitForURL(`${UI_URL}/maintenance/add`);

    await page.getByLabel('Service document').setInputFiles(INVOICE);
    await page.getByText('Document parsed and key fields extracted successfully.').waitFor({ timeout: 30_000 });
    assert.equal(await page.getByLabel('Service Date').inputValue(), '2026-04-03');
    assert.equal(await page.getByLabel('Technician / Company').inputValue(), 'Solent Marine Services Ltd');
    assert.equal(await page.getByLabel('Financial Cost (GBP)').inputValue(), '412.5');
    assert.match(await page.getByLabel('Service Description').inputValue(), /impeller and gasket replaced/);
    // The engine words of the invoice name its system.
    assert.equal(await page.getByLabel('Technical System').inputValue(), 'Propulsion');
    await page.getByRole('region', { name: 'Extracted Fields' }).getByText('INV-1042').waitFor();

    await page.getByLabel('Technical System').selectOption('Propulsion');
    await page.getByRole('button', { name: 'Commit to Record' }).click();
    await page.waitForURL(`${UI_URL}/maintenance/history`);
    await historyRows().first().waitFor();
    assert.equal(await historyRows().count(), 1);
    const row = historyRows().first();
    assert.match((await row.textContent()) ?? '', /PROPULSION|Propulsion/);
    assert.match((await row.textContent()) ?? '', /£412\.50/);
    assert.match((await row.textContent()) ?? '', /Apr 03, 2026|03 Apr 2026/);

    const [opened] = await Promise.all([
      page.context().waitForEvent('page'),
      row.getByRole('button', { name: 'View Invoice' }).click(),
    ]);
    await opened.waitForLoadState();
    assert.match(opened.url(), /^blob:/);
    await opened.close();
    assert.equal(await page.getByRole('alert').count(), 0, 'no failure notice after opening the invoice');
  });

  it('drafts tasks from an uploaded manual, with their page, and accepts one', async () => {
    await page.goto(`${UI_URL}/documents`);
    await page.getByLabel('Category').selectOption('Engines');
    await page.getByTestId('document-file-input').setInputFiles(MANUAL);
    const manualRow = page.getByTestId('document-row').filter({ hasText: MANUAL.name });
    await manualRow.getByText('Complete').waitFor({ timeout: 60_000 });

    await page.goto(`${UI_URL}/maintenance/history`);
    await page.getByRole('navigation', { name: 'Maintenance' }).getByRole('link', { name: 'Review Drafts' }).click();
    await page.waitForURL(`${UI_URL}/review-tasks`);
    const draft = page.getByRole('row').filter({ hasText: IMPELLER });
    await draft.waitFor();
    const source = draft.getByRole('button', { name: `${MANUAL.name}, p. 3` });
    await source.waitFor();

    const [manualWindow] = await Promise.all([page.context().waitForEvent('page'), source.click()]);
    await manualWindow.waitForLoadState();
    assert.match(manualWindow.url(), /\/viewer\/\d+\?page=3&h=/);
    await manualWindow.close();

    await draft.getByRole('button', { name: 'Accept draft' }).click();
    await draft.waitFor({ state: 'detached' });
    await page.getByRole('row').filter({ hasText: /V-belt/ }).waitFor();
  });

  it('shows the accepted task on the checklist and the calendar', async () => {
    await page.getByRole('navigation', { name: 'Maintenance' }).getByRole('link', { name: 'Tasks & Calendar' }).click();
    await page.waitForURL(`${UI_URL}/maintenance`);
    await page.getByRole('tab', { name: 'Checklist' }).click();
    const task = page.getByRole('row').filter({ hasText: IMPELLER });
    await task.waitFor();
    assert.match((await task.textContent()) ?? '', /Upcoming/);

    await page.getByRole('tab', { name: 'Calendar' }).click();
    await page.getByRole('button', { name: 'Show on calendar' }).click();
    await page.locator('.rbc-event', { hasText: /raw-water pump impeller/i }).waitFor();
  });

  it('moves the task to another day by dragging it, and the new date stays after a reload', async () => {
    const [before] = (await apiAsUser(page, '/maintenance/calendar')).filter((event) => IMPELLER.test(event.title));
    const from = before.start; // yyyy-MM-dd, two years out
    const [year, month, day] = from.split('-').map(Number);
    // Two days later, kept inside the same month so the month view shows both.
    const targetDay = day <= 26 ? day + 2 : day - 2;
    const target = `${year}-${String(month).padStart(2, '0')}-${String(targetDay).padStart(2, '0')}`;

    const event = page.locator('.rbc-event', { hasText: IMPELLER });
    const cell = page.locator('.rbc-date-cell:not(.rbc-off-range)', { hasText: new RegExp(`^0?${targetDay}$`) });
    const eventBox = await event.boundingBox();
    const cellBox = await cell.boundingBox();
    assert.ok(eventBox && cellBox, 'the event and its target day are on screen');
    await page.mouse.move(eventBox.x + eventBox.width / 2, eventBox.y + eventBox.height / 2);
    await page.mouse.down();
    // The day's area lies under its date number, in the same week row.
    const dropX = cellBox.x + cellBox.width / 2;
    const dropY = cellBox.y + cellBox.height + 20;
    await page.mouse.move(dropX, dropY, { steps: 12 });
    const rescheduled = page.waitForResponse((response) => response.url().includes('/reschedule') && response.ok());
    await page.mouse.up();
    await rescheduled;
    const [moved] = (await apiAsUser(page, '/maintenance/calendar')).filter((entry) => IMPELLER.test(entry.title));
    assert.equal(moved.start, target);

    await page.reload();
    await page.getByRole('tab', { name: 'Calendar' }).click();
    await page.getByRole('button', { name: 'Show on calendar' }).click();
    const movedEvent = page.locator('.rbc-event', { hasText: IMPELLER });
    await movedEvent.waitFor();
    // The event now sits in the target day's column.
    const movedBox = await movedEvent.boundingBox();
    const targetBox = await cell.boundingBox();
    assert.ok(movedBox && targetBox);
    assert.ok(Math.abs(movedBox.x + movedBox.width / 2 - (targetBox.x + targetBox.width / 2)) < targetBox.width / 2);
  });

  it('completes the task from the checklist and the history grows by one', async () => {
    await page.getByRole('tab', { name: 'Checklist' }).click();
    const task = page.getByRole('row').filter({ hasText: IMPELLER });
    await task.getByRole('button', { name: 'Complete', exact: true }).click();
    await page.getByRole('alertdialog', { name: 'Mark this maintenance task as complete?' }).getByRole('button', { name: 'Confirm' }).click();
    await page.getByText(/is done and recorded in the history/).waitFor();
    // The reloaded row has today as its last completion.
    await task.getByText(await dayText(page, new Date())).waitFor();

    await page.getByRole('link', { name: 'Open the history' }).click();
    await page.waitForURL(`${UI_URL}/maintenance/history`);
    await page.getByTestId('total-entries').filter({ hasText: '2' }).waitFor();
    assert.equal(await historyRows().count(), 2);
    await historyRows().filter({ hasText: /every 2 years/i }).waitFor();
  });

  it('dates an hours task by the engine hours, and hours entered on Complete move its next due date', async () => {
    const [belt] = (await apiAsUser(page, '/maintenance/drafts')).filter((draft) => /V-belt/.test(draft.summary));
    await apiAsUser(page, `/maintenance/drafts/${belt.id}/accept`, { method: 'PATCH' });
    // 60 hours in the 60 days to today's reading: an hour a day.
    await apiAsUser(page, '/maintenance/engine-hours', { method: 'POST', body: { hours: 1000, date: dayKey(-60) } });
    await page.goto(`${UI_URL}/maintenance`);
    await page.getByRole('tab', { name: 'Checklist' }).click();
    const box = page.getByRole('region', { name: 'Engine hours' });
    await box.getByText('Latest reading: 1,000 h').waitFor();
    await box.getByLabel('Engine hours reading').fill('1060');
    await box.getByRole('button', { name: 'Record reading' }).click();
    await box.getByText('Latest reading: 1,060 h').waitFor();

    // Every 50 hours from today's 1060: at 1110, fifty days on.
    const task = page.getByRole('row').filter({ hasText: /V-belt/ });
    await task.getByText('due at 1,110 h (in about 50 h)').waitFor();
    await task.getByText(await dayText(page, new Date(`${dayKey(50)}T12:00:00`))).waitFor();

    await task.getByRole('button', { name: 'Complete', exact: true }).click();
    const confirm = page.getByRole('alertdialog', { name: 'Mark this maintenance task as complete?' });
    await confirm.getByLabel('Engine hours (optional)').fill('1075');
    await confirm.getByRole('button', { name: 'Confirm' }).click();
    await page.getByText(/is done and recorded in the history/).waitFor();
    // Done at 1075: due at 1125, and at 75 hours in 60 days the 50 take 40 days.
    await task.getByText('due at 1,125 h (in about 50 h)').waitFor();
    await task.getByText(await dayText(page, new Date(`${dayKey(40)}T12:00:00`))).waitFor();
    await box.getByText('Latest reading: 1,075 h').waitFor();
    const [moved] = (await apiAsUser(page, '/maintenance/tasks')).filter((entry) => /V-belt/.test(entry.summary));
    assert.equal(moved.next_due_date, dayKey(40));
    assert.equal(moved.due_hours, 1125);
  });
});
