// The UI of a desktop build pointed at a real cloud instance: signed in
// through the cloud's identity, it works against the cloud while the cloud
// answers its health probe, switches to the local API server when the cloud
// stops and back when it returns, and "Sync for offline use" reports the
// local server's pull of the cloud documents.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startServer } from '../server/keelory-api.mjs';
import { apiBinary, UI_URL } from '../ui/harness.mjs';
import { makePdf } from '../answers/documents.mjs';
import { freePort } from './cloud-link.mjs';
import { buildUi, serve } from './ui-build.mjs';

const POOL = 'cloud_fleet';
const EMAIL = 'owner@example.com';
const PASSWORD = 'Bilge-Pump-42!';
// One probe every 30 s with a 5 s limit: a switch shows within 35 s.
const SWITCH_MS = 40_000;

let work;
let shots;  // KEELORY_E2E_SHOTS keeps the screenshots
let cloud;
let cloudPort;
let desktop;
let uiServer;
let browser;
const startCloud = async () => {
  cloud = await startServer({
    port: cloudPort, root: path.join(work, 'cloud'), binary: apiBinary(),
    env: { KEELORY_ROLE: 'cloud', KEELORY_USER_POOL_ID: POOL, KEELORY_PUBLIC_URL: `http://127.0.0.1:${cloudPort}`, KEELORY_DEV_ORIGINS: '1' },
  });
};

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'keelory-online-offline-'));
  shots = process.env.KEELORY_E2E_SHOTS ?? work;
  cloudPort = await freePort();
  await startCloud();
  cloud.addUser(EMAIL, PASSWORD);
  desktop = await startServer({
    port: 8000, binary: apiBinary(),
    env: {
      KEELORY_CLOUD_API_URL: `http://127.0.0.1:${cloudPort}`,
      KEELORY_TRUSTED_ISSUER: `http://127.0.0.1:${cloudPort}/identity/${POOL}`,
      KEELORY_DEV_ORIGINS: '1',
    },
  });
  const dist = path.join(work, 'ui', 'dist');
  buildUi({
    API_BASE_URL: 'http://localhost:8000',
    CLOUD_API_URL: `http://127.0.0.1:${cloudPort}`,
    COGNITO_USER_POOL_ID: POOL,
    COGNITO_CLIENT_ID: 'keelory-desktop',
    COGNITO_USER_POOL_ENDPOINT: `http://127.0.0.1:${cloudPort}/identity`,
  }, dist);
  uiServer = await serve(dist);
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'] });
});

after(async () => {
  await browser?.close().catch(() => undefined);
  await new Promise((resolve) => (uiServer ? uiServer.close(resolve) : resolve()));
  await desktop?.stop();
  await cloud?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('signed in through the cloud, the UI pulls for offline use, goes local when the cloud stops and back when it returns', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  await context.route(/fonts\.(googleapis|gstatic)\.com/, (route) => route.fulfill({ status: 200, body: '' }));
  const page = await context.newPage();
  await page.goto(`${UI_URL}/login`);
  await page.getByLabel('Email address').fill(EMAIL);
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign In' }).click();
  await page.waitForURL(`${UI_URL}/chat`);
  await page.getByText('Online', { exact: true }).waitFor();

  // A manual in the cloud, uploaded as the signed-in user.
  const token = await page.evaluate(() => {
    const prefix = 'CognitoIdentityServiceProvider.keelory-desktop';
    return localStorage.getItem(`${prefix}.${localStorage.getItem(`${prefix}.LastAuthUser`)}.idToken`);
  });
  const form = new FormData();
  form.append('file', new Blob([makePdf([['Windlass manual', 'Grease the gypsy every season.']])], { type: 'application/pdf' }), 'windlass.pdf');
  form.append('system_tag', 'Engines');
  const uploaded = await fetch(`${cloud.baseUrl}/documents/upload`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
  assert.ok(uploaded.ok, await uploaded.text());

  await page.getByRole('button', { name: /Sync for offline use/ }).click();
  await page.getByText('Synced 1 doc').waitFor({ timeout: 60_000 });
  await page.screenshot({ path: path.join(shots, 'sidebar-synced.png') });

  // The settings page tells the sync state of this computer's server, and runs one.
  await page.goto(`${UI_URL}/settings`);
  await page.getByText(/Cloud Status: Connected to the cloud service/).waitFor();
  await page.getByRole('button', { name: 'Run Sync' }).click();
  await page.getByText('Sync completed successfully.').waitFor({ timeout: 60_000 });
  await page.screenshot({ path: path.join(shots, 'settings-synced.png'), fullPage: true });

  await cloud.stop();
  await page.getByText('Offline', { exact: true }).waitFor({ timeout: SWITCH_MS });
  assert.equal(await page.getByRole('button', { name: /Sync for offline use/ }).count(), 0);
  // Served by the local API server now: the pulled manual is there.
  await page.locator('a[href="/documents"]').first().click();
  await page.getByText('windlass.pdf').first().waitFor({ timeout: SWITCH_MS });
  await page.screenshot({ path: path.join(shots, 'documents-offline.png') });

  await startCloud();
  await page.getByText('Online', { exact: true }).waitFor({ timeout: SWITCH_MS });
  await page.getByRole('button', { name: /Sync for offline use/ }).click();
  await page.getByText('Already up to date').waitFor({ timeout: 60_000 });
  await context.close();
});
