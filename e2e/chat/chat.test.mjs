// The assistant chat in Chromium against a real keelory-api: a manual uploaded
// through the API, a question in a new chat, the formatted answer with its
// reference chip, the cited document opened in a new window, and the session
// in the sidebar's history until it is deleted and the history cleared.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { idTokenOf } from '../library/apiAsUser.mjs';
import { API_URL, missingServer, signIn, startStack, UI_URL } from '../ui/harness.mjs';

const MANUAL_NAME = 'watermaker-manual.txt';
const MANUAL_TEXT = [
  'Watermaker operating manual',
  '',
  'The high pressure pump must be flushed with fresh water after every use.',
  'If the product water salinity alarm sounds, check the membrane for fouling and replace the prefilter.',
  'Replace the prefilter cartridge every 100 hours of operation.',
  'Warning: never run the high pressure pump dry, it will damage the seals.',
  'Contact a qualified technician if the membrane pressure stays above 900 psi.',
].join('\n');

async function uploadManual(page) {
  const form = new FormData();
  form.append('file', new Blob([MANUAL_TEXT], { type: 'text/plain' }), MANUAL_NAME);
  form.append('system_tag', 'Plumbing');
  const headers = { Authorization: `Bearer ${await idTokenOf(page)}` };
  const response = await fetch(`${API_URL}/documents/upload`, { method: 'POST', headers, body: form });
  const text = await response.text();
  assert.equal(response.status, 200, text);
  // Answered before its text is read: the assistant can cite it once it is.
  const { id } = JSON.parse(text);
  for (;;) {
    const listed = await (await fetch(`${API_URL}/documents/`, { headers })).json();
    if (listed.find((d) => d.id === id)?.text_status === 'complete') return;
    await new Promise((resolve) => { setTimeout(resolve, 50); });
  }
}

describe('assistant chat', { skip: missingServer() ?? false }, () => {
  let stack;
  let page;
  before(async () => {
    stack = await startStack();
    page = await stack.newPage();
    await signIn(page, stack.email, stack.password);
    await uploadManual(page);
  });
  after(async () => {
    await page?.context().close();
    await stack?.stop();
  });

  it('answers a question in a new chat with section labels and a reference chip, under /chat/:id', async () => {
    await page.getByText('System Ready').waitFor();
    const composer = page.getByPlaceholder('Message Assistant...');
    await composer.fill('What should I do when the salinity alarm sounds on the watermaker?');
    await composer.press('Enter');

    // The chip (citations in the text are buttons too, named "(file, p. N)").
    const chip = page.getByRole('button', { name: MANUAL_NAME, exact: true });
    await chip.waitFor({ timeout: 30_000 });
    await page.waitForURL(/\/chat\/[^/]+$/);
    const sessionId = new URL(page.url()).pathname.split('/').pop();

    // Plain heading lines of the answer are drawn as section labels.
    assert.ok((await page.getByRole('heading', { level: 3 }).count()) > 0, 'the answer has section labels');
    await page.getByText('Referenced Material').waitFor();
    assert.equal(await page.getByText('What should I do when the salinity alarm sounds on the watermaker?').count(), 1);

    // The sidebar lists the new session, highlighted as the current one.
    const history = page.getByRole('complementary', { name: 'Sidebar' }).getByRole('listitem').filter({ hasText: 'salinity' });
    await history.waitFor();

    // A new chat, then the history entry brings the conversation back.
    await page.getByRole('button', { name: 'New Chat' }).click();
    await page.waitForURL(`${UI_URL}/chat`);
    await page.getByText('System Ready').waitFor();
    await history.getByRole('button').first().click();
    await page.waitForURL(`${UI_URL}/chat/${sessionId}`);
    await chip.waitFor();
  });

  it('opens the cited document in the viewer window', async () => {
    const [opened] = await Promise.all([
      page.context().waitForEvent('page'),
      page.getByRole('button', { name: MANUAL_NAME, exact: true }).first().click(),
    ]);
    await opened.waitForLoadState();
    assert.match(opened.url(), /\/viewer\/\d+\?page=\d+/);
    await opened.getByText(/Replace the prefilter cartridge/).first().waitFor();
    await opened.close();
    assert.equal(await page.getByRole('alert').count(), 0, 'no notice after a successful open');
  });

  it('deletes the session from the sidebar, then clears the history', async () => {
    const sidebar = page.getByRole('complementary', { name: 'Sidebar' });
    const row = sidebar.getByRole('listitem').filter({ hasText: 'salinity' });
    await row.hover();
    await row.getByRole('button', { name: /^Delete / }).click();
    await page.waitForURL(`${UI_URL}/chat`);
    await sidebar.getByText('Empty').waitFor();
    await page.getByText('System Ready').waitFor();

    // A second conversation about one system, removed through "Clear History".
    await page.getByRole('button', { name: 'Select System' }).hover();
    await page.getByRole('menuitem', { name: 'Plumbing' }).click();
    await page.getByRole('button', { name: 'Plumbing' }).waitFor();
    const composer = page.getByPlaceholder('Message Assistant...');
    await composer.fill('How often is the prefilter replaced?');
    await composer.press('Enter');
    await page.waitForURL(/\/chat\/[^/]+$/, { timeout: 30_000 });
    await sidebar.getByRole('listitem').filter({ hasText: 'prefilter' }).waitFor();
    await sidebar.getByRole('button', { name: 'Clear History' }).click();
    await sidebar.getByText('Delete all chat history?').waitFor();
    await sidebar.getByRole('button', { name: 'Confirm' }).click();
    await page.waitForURL(`${UI_URL}/chat`);
    await sidebar.getByText('Empty').waitFor();
    assert.ok(await sidebar.getByRole('button', { name: 'Clear History' }).isDisabled());
  });
});
