// Two desktops of one owner and their cloud, the first one driven through its
// UI in Chromium: a service log edited on both desktops while apart comes
// back from "Run Sync" as a conflict that the notice counts, and both
// versions are on the page at once (the cloud's, and this desktop's marked
// "(conflicting copy)"), with no further run on either desktop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startServer } from '../server/keelory-api.mjs';
import { apiBinary, UI_URL } from '../ui/harness.mjs';
import { freePort } from './cloud-link.mjs';
import { buildUi, serve } from './ui-build.mjs';

const POOL = 'cloud_fleet';
const EMAIL = 'owner@example.com';
const PASSWORD = 'Bilge-Pump-42!';

let work;
let shots;  // KEELORY_E2E_SHOTS keeps the screenshots
let cloud;
let cloudUrl;
let desktop;
let otherDesktop;
let uiServer;
let browser;

async function call(baseUrl, token, method, route, body) {
  const response = await fetch(`${baseUrl}${route}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'keelory-conflict-ui-'));
  shots = process.env.KEELORY_E2E_SHOTS ?? work;
  const cloudPort = await freePort();
  cloudUrl = `http://127.0.0.1:${cloudPort}`;
  cloud = await startServer({
    port: cloudPort, root: path.join(work, 'cloud'), binary: apiBinary(),
    env: { KEELORY_ROLE: 'cloud', KEELORY_USER_POOL_ID: POOL, KEELORY_PUBLIC_URL: cloudUrl, KEELORY_DEV_ORIGINS: '1' },
  });
  cloud.addUser(EMAIL, PASSWORD);
  const desktopEnv = {
    KEELORY_CLOUD_API_URL: cloudUrl,
    KEELORY_TRUSTED_ISSUER: `${cloudUrl}/identity/${POOL}`,
    KEELORY_DEV_ORIGINS: '1',
  };
  desktop = await startServer({ port: 8000, binary: apiBinary(), env: desktopEnv });
  otherDesktop = await startServer({ binary: apiBinary(), env: desktopEnv });
  const dist = path.join(work, 'ui', 'dist');
  buildUi({
    API_BASE_URL: 'http://localhost:8000',
    CLOUD_API_URL: cloudUrl,
    COGNITO_USER_POOL_ID: POOL,
    COGNITO_CLIENT_ID: 'keelory-desktop',
    COGNITO_USER_POOL_ENDPOINT: `${cloudUrl}/identity`,
  }, dist);
  uiServer = await serve(dist);
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'] });
});

after(async () => {
  await browser?.close().catch(() => undefined);
  await new Promise((resolve) => (uiServer ? uiServer.close(resolve) : resolve()));
  await otherDesktop?.stop();
  await desktop?.stop();
  await cloud?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('a log edited on two desktops: "Run Sync" counts the conflict and both versions show at once', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  await context.route(/fonts\.(googleapis|gstatic)\.com/, (route) => route.fulfill({ status: 200, body: '' }));
  const page = await context.newPage();
  await page.goto(`${UI_URL}/login`);
  await page.getByLabel('Email address').fill(EMAIL);
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign In' }).click();
  await page.waitForURL(`${UI_URL}/chat`);
  await page.getByText('Online', { exact: true }).waitFor();
  const token = await page.evaluate(() => {
    const prefix = 'CognitoIdentityServiceProvider.keelory-desktop';
    return localStorage.getItem(`${prefix}.${localStorage.getItem(`${prefix}.LastAuthUser`)}.idToken`);
  });

  // Logged online; both desktops bring it along for offline use.
  const logged = await call(cloudUrl, token, 'POST', '/service-logs', { system: 'Engines', technician: 'Yard', details: 'Impeller replaced.' });
  assert.ok(logged.status < 300, JSON.stringify(logged.body));
  await page.getByRole('button', { name: /Sync for offline use/ }).click();
  await page.getByText('Already up to date').waitFor({ timeout: 60_000 });
  const pulled = await call(otherDesktop.baseUrl, token, 'POST', '/sync/offline-pull', { cloud_api_url: cloudUrl });
  assert.equal(pulled.status, 200, JSON.stringify(pulled.body));

  // Apart, each desktop edits it; the other desktop syncs first.
  const edit = async (baseUrl, details) => {
    const [log] = (await call(baseUrl, token, 'GET', '/service-logs')).body;
    assert.equal(log?.details, 'Impeller replaced.', `${baseUrl} has the log from the cloud`);
    assert.equal((await call(baseUrl, token, 'PUT', `/service-logs/${log.id}`, { ...log, details })).status, 200);
  };
  await edit(otherDesktop.baseUrl, 'Edited on the other desktop.');
  await edit(desktop.baseUrl, 'Edited on this desktop.');
  assert.equal((await call(otherDesktop.baseUrl, token, 'POST', '/settings/sync-run')).body.conflicts_count, 0);

  await page.goto(`${UI_URL}/settings`);
  await page.getByRole('button', { name: 'Run Sync' }).click();
  await page.getByText('Sync completed with 1 conflict: both versions were kept; the copies are marked "(conflicting copy)".', { exact: true })
    .waitFor({ timeout: 60_000 });
  assert.equal(await page.getByText('Sync completed successfully.').count(), 0);
  await page.screenshot({ path: path.join(shots, 'settings-conflict.png'), fullPage: true });

  // Online, the page shows the cloud's logs: both versions are there already.
  await page.goto(`${UI_URL}/servicelogs`);
  await page.getByRole('heading', { name: 'Engines (conflicting copy)' }).waitFor({ timeout: 30_000 });
  assert.equal(await page.getByRole('heading', { name: 'Engines', exact: true }).count(), 1);
  await page.screenshot({ path: path.join(shots, 'servicelogs-conflict.png'), fullPage: true });
  const inCloud = (await call(cloudUrl, token, 'GET', '/service-logs')).body.map((l) => l.details).sort();
  assert.deepEqual(inCloud, ['Edited on the other desktop.', 'Edited on this desktop.']);
  await context.close();
});
