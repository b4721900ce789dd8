// Sign-in, a new offline account, session hand-over, redirects, account page
// and sign-out in Chromium against a real keelory-api.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { missingServer, signIn, startStack, UI_URL } from './harness.mjs';

const STORAGE_PREFIX = 'CognitoIdentityServiceProvider.keelory-desktop';

describe('sign-in and session', { skip: missingServer() ?? false }, () => {
  let stack;
  before(async () => {
    stack = await startStack();
  });
  after(async () => {
    await stack?.stop();
  });

  it('signs in through /login, lands on /chat, and the back step does not return to /login', async () => {
    const page = await stack.newPage();
    await page.goto(`${UI_URL}/`);
    await page.waitForURL(`${UI_URL}/login`);
    await signIn(page, stack.email, stack.password);
    await page.getByText('System Ready').waitFor();
    await page.goBack();
    await page.waitForTimeout(500);
    assert.notEqual(new URL(page.url()).pathname, '/login');
    await page.context().close();
  });

  /** Opens the create-account form from the sign-in page and fills it in. */
  async function fillCreateAccount(page, email, password) {
    await page.goto(`${UI_URL}/login`);
    await page.getByRole('button', { name: 'Create an offline account' }).click();
    await page.getByLabel('Email address').fill(email);
    await page.getByLabel('Password', { exact: true }).fill(password);
    await page.getByLabel('Repeat password').fill(password);
  }

  it('creates an offline account from the sign-in page and lands signed in', async () => {
    const page = await stack.newPage();
    const email = 'navigator@example.com';
    await fillCreateAccount(page, email, 'Chart-Table-88');
    const rules = page.getByRole('list', { name: 'Password rules' });
    assert.equal(await rules.getByText('(not met yet)').count(), 0);
    await page.getByRole('button', { name: 'Create Account' }).click();
    await page.waitForURL(`${UI_URL}/chat`);
    await page.getByText('System Ready').waitFor();

    await page.goto(`${UI_URL}/account`);
    await page.getByText(email, { exact: true }).first().waitFor();
    await page.context().close();
  });

  it('refuses an existing e-mail with the protocol\'s message and stays on the form', async () => {
    const page = await stack.newPage();
    await fillCreateAccount(page, stack.email, 'Some-Other-Password-1');
    await page.getByRole('button', { name: 'Create Account' }).click();
    const alert = page.getByRole('alert');
    await alert.waitFor();
    assert.equal((await alert.textContent())?.trim(), 'An account with the given email already exists.');
    assert.equal(new URL(page.url()).pathname, '/login');
    // The existing account still signs in with its own password.
    await signIn(page, stack.email, stack.password);
    await page.context().close();
  });

  it("shows the identity service's message for a wrong password and stays on /login", async () => {
    const page = await stack.newPage();
    await page.goto(`${UI_URL}/login`);
    await page.getByLabel('Email address').fill(stack.email);
    await page.getByLabel('Password', { exact: true }).fill('not-the-password');
    await page.getByRole('button', { name: 'Sign In' }).click();
    const alert = page.getByRole('alert');
    await alert.waitFor();
    const text = (await alert.textContent()) ?? '';
    assert.match(text, /incorrect|password|not authorized/i);
    assert.equal(new URL(page.url()).pathname, '/login');
    assert.equal(await page.getByLabel('Password', { exact: true }).inputValue(), 'not-the-password');
    await page.context().close();
  });

  it('signs in from a #tokens= hand-over and leaves the address clean', async () => {
    const source = await stack.newPage();
    await signIn(source, stack.email, stack.password);
    const handoff = await source.evaluate((prefix) => {
      const user = localStorage.getItem(`${prefix}.LastAuthUser`);
      const read = (key) => localStorage.getItem(`${prefix}.${user}.${key}`) ?? undefined;
      return { username: user, idToken: read('idToken'), accessToken: read('accessToken'), refreshToken: read('refreshToken') };
    }, STORAGE_PREFIX);
    await source.context().close();
    assert.ok(handoff.username && handoff.idToken && handoff.accessToken, 'the sign-in stored its tokens');

    const page = await stack.newPage();
    const fragment = encodeURIComponent(Buffer.from(JSON.stringify(handoff)).toString('base64'));
    await page.goto(`${UI_URL}/account#tokens=${fragment}`);
    await page.getByText('Authenticated').waitFor();
    assert.equal(page.url(), `${UI_URL}/account`);
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), `${STORAGE_PREFIX}.${handoff.username}.clockDrift`), '0');
    await page.context().close();
  });

  it('sends a signed-out visitor from /documents to /login, without sidebar', async () => {
    const page = await stack.newPage();
    await page.goto(`${UI_URL}/documents`);
    await page.waitForURL(`${UI_URL}/login`);
    await page.getByText('Sign in to access your vessel workspace.').waitFor();
    assert.equal(await page.getByRole('complementary', { name: 'Sidebar' }).count(), 0);
    await page.context().close();
  });

  it('shows home for an unknown path, the account with e-mail and storage, and signs out to /login', async () => {
    const page = await stack.newPage();
    await signIn(page, stack.email, stack.password);
    await page.goto(`${UI_URL}/no/such/page`);
    await page.getByText('Technical Intelligence').waitFor();
    assert.equal(page.url(), `${UI_URL}/`);

    await page.getByRole('link', { name: /Account Details/ }).click();
    await page.waitForURL(`${UI_URL}/account`);
    await page.getByText('Authenticated').waitFor();
    await page.getByText(stack.email, { exact: true }).first().waitFor();
    const storage = page.locator('section', { hasText: 'Storage' });
    assert.match((await storage.textContent()) ?? '', /Used\s*\S+/);
    assert.doesNotMatch((await storage.textContent()) ?? '', /Used—/);

    await page.getByRole('button', { name: 'Sign Out' }).click();
    await page.waitForURL(`${UI_URL}/login`);
    await page.getByText('Sign in to access your vessel workspace.').waitFor();
    await page.goto(`${UI_URL}/account`);
    await page.waitForURL(`${UI_URL}/login`);
    await page.context().close();
  });
});
