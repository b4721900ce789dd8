// The documents library and the settings page in Chromium against a real
// keelory-api: uploads through the file chooser, opening, inspecting and
// deleting documents, every setting stored across a reload, and the purge.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { missingServer, SERVICES_SET_UP, signIn, startStack, UI_URL } from '../ui/harness.mjs';
import { apiAsUser } from './apiAsUser.mjs';
import { DOCX_TYPE, makeDocx, makePdf, PDF_TYPE } from './fixtures.mjs';

const FILES = [
  { name: 'main-engine-manual.pdf', mimeType: PDF_TYPE, buffer: makePdf(['Main engine manual', 'Change the oil every 250 hours.']) },
  { name: 'generator-service.docx', mimeType: DOCX_TYPE, buffer: makeDocx(['Generator service sheet', 'Replace the impeller annually.']) },
  { name: 'bilge-notes.txt', mimeType: 'text/plain', buffer: Buffer.from('Bilge pump notes\nCheck the float switch monthly.\n') },
];

const rowOf = (page, name) => page.getByTestId('document-row').filter({ has: page.getByRole('button', { name, exact: true }) });

describe('documents library and settings', { skip: missingServer() ?? false }, () => {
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

  it('uploads a PDF, a DOCX and a TXT under a category, then opens, inspects and deletes', async () => {
    await page.goto(`${UI_URL}/documents`);
    await page.getByRole('heading', { name: 'Documents', level: 1 }).waitFor();
    await page.getByLabel('Category').selectOption('Engines');
    await page.getByTestId('document-file-input').setInputFiles(FILES);

    // Each upload is answered before its text is read; the list is read again
    // until the status says the text is in.
    for (const { name } of FILES) {
      await rowOf(page, name).locator('[data-status="complete"]').waitFor({ timeout: 30_000 });
      await rowOf(page, name).locator('[data-text-status="complete"]').waitFor({ timeout: 60_000 });
      assert.equal(await rowOf(page, name).getByTestId('row-status').innerText(), 'Complete');
    }
    await page.getByTestId('document-count').filter({ hasText: '3 files' }).waitFor();
    const stored = await apiAsUser(page, '/documents/');
    assert.deepEqual(stored.map((doc) => doc.system_tag), ['Engines', 'Engines', 'Engines']);

    // Inspect: the details dialog names the category and where the file is kept.
    await page.getByRole('button', { name: 'bilge-notes.txt', exact: true }).click();
    const details = page.getByRole('dialog', { name: 'Document Details' });
    await details.waitFor();
    await details.getByText('Engines', { exact: true }).waitFor();
    await details.getByText("Kept on this computer, in Keelory's data folder (~/.local/share/Keelory/files)").waitFor();

    // Open: a new window shows the stored text.
    const [opened] = await Promise.all([
      page.context().waitForEvent('page'),
      details.getByRole('button', { name: 'Open Document' }).click(),
    ]);
    await opened.waitForLoadState();
    assert.match(opened.url(), /\/viewer\/\d+$/);
    await opened.getByText(/Check the float switch monthly\./).first().waitFor();
    await opened.close();
    await details.getByRole('button', { name: 'Close', exact: true }).click();

    // Delete after confirmation; the list and the server agree.
    await rowOf(page, 'generator-service.docx').getByRole('button', { name: 'Delete generator-service.docx' }).click();
    const confirmation = page.getByRole('dialog', { name: 'Permanently Delete File?' });
    await confirmation.getByRole('button', { name: 'Confirm Delete' }).click();
    await confirmation.waitFor({ state: 'detached' });
    await page.getByTestId('document-count').filter({ hasText: '2 files' }).waitFor();
    const remaining = (await apiAsUser(page, '/documents/')).map((doc) => doc.filename).sort();
    assert.deepEqual(remaining, ['bilge-notes.txt', 'main-engine-manual.pdf']);

    await page.reload();
    await page.getByTestId('document-count').filter({ hasText: '2 files' }).waitFor();
  });

  it('reaches the settings from the account page and stores every setting across a reload', async () => {
    await page.goto(`${UI_URL}/account`);
    await page.getByRole('link', { name: 'Settings' }).click();
    await page.waitForURL(`${UI_URL}/settings`);
    await page.getByRole('heading', { name: 'Application Settings' }).waitFor();

    const saved = () => page.getByText('Saving Changes...').waitFor({ state: 'detached' });
    await page.getByLabel('Model Version').selectOption('gpt-4o');
    await saved();
    await page.getByRole('slider', { name: 'Temperature' }).fill('0.8');
    await saved();
    await page.getByRole('spinbutton', { name: 'Max Response' }).fill('2048');
    await saved();
    await page.getByRole('switch', { name: 'Automatic Sync' }).click();
    await saved();
    await page.getByRole('switch', { name: 'Cloud AI Processing' }).click();
    await page.getByLabel('Model Version').waitFor({ state: 'detached' });
    await saved();
    assert.equal(await page.getByRole('alert').count(), 0, 'no save failed');

    await page.reload();
    await page.getByRole('heading', { name: 'Application Settings' }).waitFor();
    assert.equal(await page.getByRole('switch', { name: 'Cloud AI Processing' }).getAttribute('aria-checked'), 'false');
    assert.equal(await page.getByRole('switch', { name: 'Automatic Sync' }).getAttribute('aria-checked'), 'true');
    assert.equal(await page.getByRole('slider', { name: 'Temperature' }).inputValue(), '0.8');
    assert.equal(await page.getByRole('spinbutton', { name: 'Max Response' }).inputValue(), '2048');

    await page.getByRole('switch', { name: 'Cloud AI Processing' }).click();
    assert.equal(await page.getByLabel('Model Version').inputValue(), 'gpt-4o');
    await saved();
    const { default_mode, online_model, chat_temperature, chat_max_tokens, auto_sync } = await apiAsUser(page, '/settings/');
    assert.deepEqual(
      { default_mode, online_model, chat_temperature, chat_max_tokens, auto_sync },
      { default_mode: 'online', online_model: 'gpt-4o', chat_temperature: 0.8, chat_max_tokens: 2048, auto_sync: true },
    );
  });

  it('purges the chat history after confirmation', async () => {
    await apiAsUser(page, '/chat/', {
      method: 'POST',
      body: { message: 'How often is the oil changed?', system_tag: null, mode: 'offline', session_id: null },
    });
    assert.equal((await apiAsUser(page, '/chat/history/sessions/')).length, 1);

    await page.goto(`${UI_URL}/settings`);
    await page.getByRole('button', { name: 'Purge All History' }).click();
    await page.getByText('Delete all chat history?').waitFor();
    await page.getByRole('button', { name: 'Confirm Delete' }).click();
    await page.getByText('Chat history cleared successfully.').waitFor();
    assert.equal(await page.getByText('Delete all chat history?').count(), 0);
    assert.deepEqual(await apiAsUser(page, '/chat/history/sessions/'), []);
  });
});
