// One write per action in Chromium against a real keelory-api: a double click
// on "Commit to Record" while its request runs saves one record, and the same
// manual uploaded again is the document the library already holds.
import assert from 'node:assert/strict';
import { setTimeout as delay } from 'node:timers/promises';
import { after, before, describe, it } from 'node:test';
import { makePdf } from '../answers/documents.mjs';
import { apiAsUser } from '../library/apiAsUser.mjs';
import { missingServer, signIn, startStack, UI_URL } from './harness.mjs';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const manual = (name) => ({
  name,
  mimeType: 'application/pdf',
  buffer: makePdf([['Anchor windlass V700 manual', 'Grease the gypsy every 6 months.']]),
});

describe('one write per action', { skip: missingServer() ?? false }, () => {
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

  it('saves one record for a double click on "Commit to Record"', async () => {
    // The request is held a moment on its way, so that both clicks land while it runs.
    const sent = [];
    await page.route('**/maintenance/add', async (route) => {
      // The CORS preflight passes here too.
      if (route.request().method() === 'POST') sent.push(route.request().headers()['idempotency-key']);
      await delay(500);
      await route.continue();
    });
    await page.goto(`${UI_URL}/maintenance/add`);
    await page.getByLabel('Technical System').selectOption('Propulsion');
    await page.getByLabel('Service Description').fill('Changed the engine oil and filter');
    // Two clicks in one task, so nothing between them lets React draw the button disabled:
    // the hardest double click there is.
    await page.getByRole('button', { name: 'Commit to Record' }).evaluate((button) => {
      button.click();
      button.click();
    });
    await page.waitForURL(`${UI_URL}/maintenance/history`);
    await page.getByTestId('history-row').first().waitFor();

    assert.equal(sent.length, 1);
    assert.match(sent[0], UUID);
    assert.equal(await page.getByTestId('history-row').count(), 1);
    assert.equal((await apiAsUser(page, '/maintenance/history')).length, 1);
    await page.unroute('**/maintenance/add');
  });

  it('keeps one document for the same manual uploaded twice, and says under which name', async () => {
    await page.goto(`${UI_URL}/documents`);
    await page.getByLabel('Category').selectOption('Engines');
    await page.getByTestId('document-file-input').setInputFiles(manual('windlass-v700.pdf'));
    await page.getByTestId('document-row').filter({ hasText: 'windlass-v700.pdf' }).getByText('Complete').waitFor({ timeout: 60_000 });

    await page.getByTestId('document-file-input').setInputFiles(manual('windlass.pdf'));
    await page.getByText('windlass.pdf is already in your library as windlass-v700.pdf.').waitFor();
    const documents = await apiAsUser(page, '/documents/');
    assert.deepEqual(
      documents.map((document) => document.filename),
      ['windlass-v700.pdf'],
    );
    assert.equal(await page.getByTestId('document-row').count(), 1);
  });
});
