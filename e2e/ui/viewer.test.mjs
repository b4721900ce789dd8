// The document viewer in Chromium against a real keelory-api: a chip of an
// answer opens the manual in a window of its own at the cited page, with the
// cited sentence marked on the drawn page; the window pages, zooms and
// searches through the PDF.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { MANUAL, uploadManual } from './cited-manual.mjs';
import { missingServer, signIn, startStack } from './harness.mjs';

describe('document viewer', { skip: missingServer() ?? false }, () => {
  let stack;
  before(async () => { stack = await startStack({ email: 'viewer@example.com' }); });
  after(async () => { await stack?.stop(); });

  it('opens a cited manual at the cited page with the sentence marked, and pages, zooms and searches', async () => {
    const page = await stack.newPage();
    await signIn(page, stack.email, stack.password);
    await uploadManual(page, 'engine-manual.pdf', MANUAL);

    await page.getByPlaceholder('Message Assistant...').fill('how often should i change the sea water impeler');
    await page.keyboard.press('Enter');
    const chip = page.getByRole('list', { name: 'Referenced Material' }).getByRole('button', { name: /engine-manual\.pdf/ });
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
