// Service logs in Chromium against a real keelory-api: a log created, shown,
// edited and deleted through the three screens.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { apiAsUser } from '../library/apiAsUser.mjs';
import { missingServer, signIn, startStack, UI_URL } from './harness.mjs';

describe('service logs', { skip: missingServer() ?? false }, () => {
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

  it('creates, edits and deletes a log', async () => {
    // Reached from the maintenance screens' navigation.
    await page.goto(`${UI_URL}/maintenance/history`);
    await page.getByRole('navigation', { name: 'Maintenance' }).getByRole('link', { name: 'Service Logs' }).click();
    await page.waitForURL(`${UI_URL}/servicelogs`);
    await page.getByRole('link', { name: 'New Service Log' }).click();
    await page.waitForURL(`${UI_URL}/servicelogs/new`);
    await page.getByLabel('System').fill('Plumbing');
    await page.getByLabel('Technician').fill('Self');
    await page.getByLabel('Details').fill('Replaced the joker valve in the aft heads.');
    await page.getByRole('button', { name: 'Save' }).click();
    await page.waitForURL(`${UI_URL}/servicelogs`);

    const card = page.getByRole('listitem').filter({ hasText: 'Plumbing' });
    await card.waitFor();
    await card.getByRole('link', { name: 'View Details' }).click();
    await page.waitForURL(/\/servicelogs\/[^/]+$/);
    const id = new URL(page.url()).pathname.split('/').pop();
    await page.getByRole('heading', { name: 'Service Log Details' }).waitFor();
    await page.getByText('Replaced the joker valve in the aft heads.').waitFor();
    const [stored] = await apiAsUser(page, '/service-logs');
    assert.equal(String(stored.id), id);

    await page.getByRole('button', { name: 'Edit' }).click();
    await page.waitForURL(`${UI_URL}/servicelogs/${id}/edit`);
    await page.getByRole('heading', { name: 'Edit Service Log' }).waitFor();
    const technician = page.getByLabel('Technician');
    await page.waitForFunction(() => document.querySelector('#log-technician')?.value === 'Self');
    await technician.fill('Hamble Marine Plumbing');
    await page.getByRole('button', { name: 'Save' }).click();
    await page.waitForURL(`${UI_URL}/servicelogs`);
    await page.getByRole('listitem').filter({ hasText: 'Hamble Marine Plumbing' }).waitFor();
    const edited = await apiAsUser(page, `/service-logs/${id}`);
    assert.equal(edited.technician, 'Hamble Marine Plumbing');
    assert.equal(edited.details, 'Replaced the joker valve in the aft heads.');
    assert.equal(edited.date, stored.date, 'the edit keeps the date the log was recorded with');

    await page.goto(`${UI_URL}/servicelogs/${id}`);
    await page.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Confirm Delete' }).click();
    await page.waitForURL(`${UI_URL}/servicelogs`);
    await page.getByRole('heading', { name: 'Service Logs' }).waitFor();
    assert.equal(await page.getByRole('link', { name: 'View Details' }).count(), 0);
    assert.deepEqual(await apiAsUser(page, '/service-logs'), []);
  });
});
