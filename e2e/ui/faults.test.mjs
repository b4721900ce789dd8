// Faults a new user met, checked against a real keelory-api: a document whose
// text could not be read is not shown as a success, and a settings value the
// server refuses does not spoil later changes.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { apiAsUser } from '../library/apiAsUser.mjs';
import { missingServer, SERVICES_SET_UP, signIn, startStack, UI_URL } from './harness.mjs';

describe('faults found by trying the UI', { skip: missingServer() ?? false }, () => {
  let stack;
  let page;
  before(async () => {
    stack = await startStack({ env: SERVICES_SET_UP });
    page = await stack.newPage();
    await signIn(page, stack.email, stack.password);
  });
  after(async () => {
    await page?.context().close();
    await stack?.stop();
  });

  it("shows a damaged PDF as unreadable, with the server's reason, in the list and the details", async () => {
    await page.goto(`${UI_URL}/documents`);
    await page.getByLabel('Category').selectOption('Electrics');
    await page.getByTestId('document-file-input').setInputFiles({
      name: 'wiring-diagram.pdf',
      mimeType: 'application/pdf',
      buffer: Buffer.from('%PDF-1.4\n1 0 obj << /Type /Catalog >> garbage\n%%EOF\n'),
    });
    const row = page.getByTestId('document-row').filter({ hasText: 'wiring-diagram.pdf' });
    const status = row.getByTestId('row-status');
    await status.filter({ hasText: 'Unreadable' }).waitFor({ timeout: 60_000 });
    const [record] = await apiAsUser(page, '/documents/');
    assert.equal(record.text_status, 'unreadable');
    assert.ok(record.text_detail, 'the server says why');
    assert.match((await status.textContent()) ?? '', new RegExp(record.text_detail.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
    assert.doesNotMatch((await status.textContent()) ?? '', /Complete/);

    await row.getByRole('button', { name: 'wiring-diagram.pdf', exact: true }).click();
    const details = page.getByRole('dialog', { name: 'Document Details' });
    await details.getByTestId('text-status').filter({ hasText: 'Text could not be read' }).waitFor();
    await details.getByText(record.text_detail).waitFor();
    await details.getByRole('button', { name: 'Close', exact: true }).click();
  });

  it('names a refused settings value, keeps later changes saving, and shows what is saved after a reload', async () => {
    await page.goto(`${UI_URL}/settings`);
    const maxResponse = page.getByRole('spinbutton', { name: 'Max Response' });
    await maxResponse.waitFor();
    const saved = await maxResponse.inputValue();
    await maxResponse.fill('-5');
    await page.getByRole('alert').filter({ hasText: 'Max Response was not saved' }).waitFor();
    await maxResponse.blur();
    assert.equal(await maxResponse.inputValue(), saved);

    const autoSync = page.getByRole('switch', { name: 'Automatic Sync' });
    const wasOn = (await autoSync.getAttribute('aria-checked')) === 'true';
    await autoSync.click();
    await page.waitForResponse((response) => response.url().endsWith('/settings/') && response.request().method() === 'PUT' && response.ok());
    assert.equal(await page.getByRole('alert').count(), 0, 'the next change saves without a failure notice');

    await page.reload();
    await page.getByRole('switch', { name: 'Automatic Sync' }).waitFor();
    assert.equal(await page.getByRole('switch', { name: 'Automatic Sync' }).getAttribute('aria-checked'), String(!wasOn));
    assert.equal(await page.getByRole('spinbutton', { name: 'Max Response' }).inputValue(), saved);
  });
});
