// The document viewer in WebKitGTK, the desktop window's engine, which lacks
// some of what Chromium offers (pdf.js once failed there alone): the viewer
// opens the cited manual at the cited page with the sentence marked.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { MANUAL, uploadManual } from './cited-manual.mjs';
import { UI_URL, missingServer, startStack } from './harness.mjs';
import { missingWebKitDriver, openWebKitPage } from './webkit-driver.mjs';

describe('document viewer in WebKit', { skip: missingServer() ?? missingWebKitDriver() ?? false }, () => {
  let stack;
  let page;
  before(async () => {
    stack = await startStack({ email: 'webkit-viewer@example.com', withChromium: false });
    page = await openWebKitPage();
  });
  after(async () => {
    await page?.close();
    await stack?.stop();
  });

  it('shows the cited page of a PDF with the cited sentence marked', async () => {
    await page.goto(`${UI_URL}/login`);
    await page.fill('#login-email', stack.email);
    await page.fill('#login-password', stack.password);
    await page.click('button[type="submit"]');
    await page.waitFor('textarea');
    const id = await uploadManual(page, 'engine-manual.pdf', MANUAL);

    // The address a chip opens for the impeller answer.
    await page.goto(`${UI_URL}/viewer/${id}?page=3&h=${encodeURIComponent('Replace the raw-water impeller every 200 hours or annually, whichever comes first.')}`);
    await page.waitFor('.textLayer .cited');
    const cited = await page.evaluate(() => [...document.querySelectorAll('.textLayer .cited')].map((e) => e.textContent).join(' '));
    assert.match(cited, /raw-water impeller every 200 hours/);
    assert.equal(await page.evaluate(() => document.querySelector('input[aria-label="Page number"]')?.value), '3');
    assert.equal(await page.evaluate(() => document.body.textContent.includes('Could not open this document')), false);
  });
});
