// The document viewer in Chromium against a real keelory-api: a chip of an
// answer opens the manual in a window of its own at the cited page, with the
// cited sentence marked on the drawn page; the window pages, zooms and
// searches through the PDF.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { makePdf } from '../answers/documents.mjs';
import { API_URL, missingServer, signIn, startStack } from './harness.mjs';
import { idTokenOf } from '../library/apiAsUser.mjs';

const MANUAL = makePdf([
  ['Marine Diesel Engine Owner\'s Manual', 'Read this manual before operating the engine.'],
  ['Lubrication', 'Change the engine oil and oil filter every 250 hours.'],
  ['Raw-Water Cooling System', 'Replace the raw-water impeller every 200 hours or annually,',
    'whichever comes first.', 'WARNING: Close the seacock before removing the pump cover.'],
  ['Troubleshooting', 'Overheating is most often caused by a worn impeller or a blocked strainer.'],
]);

async function upload(page, name, bytes) {
  const form = new FormData();
  form.append('file', new Blob([bytes], { type: 'application/pdf' }), name);
  form.append('system_tag', 'Engines');
  const response = await fetch(`${API_URL}/documents/upload`, {
    method: 'POST', headers: { Authorization: `Bearer ${await idTokenOf(page)}` }, body: form,
  });
  assert.equal(response.status, 200, await response.text());
  // The text is read after the upload is answered: wait until it is in.
  for (let tries = 0; tries < 240; tries += 1) {
    const list = await fetch(`${API_URL}/documents/`, { headers: { Authorization: `Bearer ${await idTokenOf(page)}` } });
    const documents = await list.json();
    if (documents.some((d) => d.filename === name && d.text_status === 'complete')) return;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  assert.fail(`the text of ${name} was never read`);
}

describe('document viewer', { skip: missingServer() ?? false }, () => {
  let stack;
  before(async () => { stack = await startStack({ email: 'viewer@example.com' }); });
  after(async () => { await stack?.stop(); });

  it('opens a cited manual at the cited page with the sentence marked, and pages, zooms and searches', async () => {
    const page = await stack.newPage();
    await signIn(page, stack.email, stack.password);
    await upload(page, 'engine-manual.pdf', MANUAL);

    await page.getByPlaceholder('Message Assistant...').fill('how often should i change the sea water impeler');
    await page.keyboard.press('Enter');
    const chip = page.getByRole('button', { name: /engine-manual\.pdf/ });
    await chip.waitFor({ timeout: 60_000 });
    const [viewer] = await Promise.all([page.context().waitForEvent('page'), chip.click()]);
    await viewer.waitForLoadState();
    assert.match(viewer.url(), /\/viewer\/\d+\?page=3&h=Replace/);

    const cited = viewer.locator('.textLayer .cited');
    await cited.first().waitFor({ state: 'attached', timeout: 60_000 }).catch(async (failure) => {
      if (process.env.KEELORY_SCREENSHOT_DIR) await viewer.screenshot({ path: `${process.env.KEELORY_SCREENSHOT_DIR}/viewer-failed.png` });
      throw failure;
    });
    assert.match((await cited.allTextContents()).join(' '), /raw-water impeller every 200 hours/);
    assert.equal(await viewer.getByLabel('Page number').inputValue(), '3');
    await viewer.screenshot({ path: process.env.KEELORY_SCREENSHOT_DIR ? `${process.env.KEELORY_SCREENSHOT_DIR}/viewer.png` : '/dev/null' }).catch(() => undefined);

    await viewer.getByRole('button', { name: 'Next page' }).click();
    assert.equal(await viewer.getByLabel('Page number').inputValue(), '4');
    await viewer.getByRole('button', { name: 'Zoom in' }).click();
    assert.equal(await viewer.getByLabel('Zoom level').textContent(), '150%');

    await viewer.getByRole('searchbox', { name: 'Search in document' }).fill('seacock');
    await viewer.keyboard.press('Enter');
    await viewer.getByText('1 of 1').waitFor();
    assert.equal(await viewer.getByLabel('Page number').inputValue(), '3');
    await viewer.locator('.textLayer .found').first().waitFor();
  });
});
