// An owner at sea, in the UI of a desktop build whose identity service is the
// desktop's own keelory-api, with a real cloud instance behind it: signed in
// once online, the owner pulls for offline use, loses the cloud, restarts the
// desktop's server and reloads the app, and keeps working as the same user;
// when the cloud returns, the desktop's server syncs the offline work by itself,
// with no window open and nobody pressing "Run Sync".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { chromium } from 'playwright-core';
import { startServer } from '../server/keelory-api.mjs';
import { apiBinary, UI_URL } from '../ui/harness.mjs';
import { makePdf } from '../answers/documents.mjs';
import { freePort } from './cloud-link.mjs';
import { buildUi, serve } from './ui-build.mjs';
const CLOUD_POOL = 'eu-west-1_fleet';
const CLIENT = 'keelory-desktop';
const EMAIL = 'skipper@example.com';
const PASSWORD = 'Bilge-Pump-42!';
// One probe every 30 s with a 5 s limit: a switch shows within 35 s.
const SWITCH_MS = 40_000;

/** Signs in at an identity endpoint with the password flow; the answer's tokens. */
async function passwordSignIn(endpoint) {
  const answer = await fetch(endpoint, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-amz-json-1.1', 'X-Amz-Target': 'AWSCognitoIdentityProviderService.InitiateAuth' },
    body: JSON.stringify({ AuthFlow: 'USER_PASSWORD_AUTH', ClientId: CLIENT, AuthParameters: { USERNAME: EMAIL, PASSWORD } }),
  });
  const body = await answer.json();
  assert.equal(answer.status, 200, JSON.stringify(body));
  return body.AuthenticationResult;
}

const claimsOf = (jwt) => JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString('utf8'));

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
    env: { KEELORY_ROLE: 'cloud', KEELORY_USER_POOL_ID: CLOUD_POOL, KEELORY_PUBLIC_URL: `http://127.0.0.1:${cloudPort}`, KEELORY_DEV_ORIGINS: '1' },
  });
};
const startDesktop = async () => {
  desktop = await startServer({
    port: 8000, root: path.join(work, 'desktop'), binary: apiBinary(),
    env: {
      KEELORY_CLOUD_API_URL: `http://127.0.0.1:${cloudPort}`,
      KEELORY_TRUSTED_ISSUER: `http://127.0.0.1:${cloudPort}/identity/${CLOUD_POOL}`,
      KEELORY_AUTO_SYNC_SECONDS: '5',
      KEELORY_DEV_ORIGINS: '1',
    },
  });
};

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'keelory-at-sea-'));
  shots = process.env.KEELORY_E2E_SHOTS ?? work;
  cloudPort = await freePort();
  await startCloud();
  cloud.addUser(EMAIL, PASSWORD);
  await startDesktop();
  const dist = path.join(work, 'ui', 'dist');
  // The desktop build: its identity service is always its own server.
  buildUi({
    API_BASE_URL: 'http://localhost:8000',
    CLOUD_API_URL: `http://127.0.0.1:${cloudPort}`,
    COGNITO_USER_POOL_ID: 'local_keelory',
    COGNITO_CLIENT_ID: CLIENT,
    COGNITO_USER_POOL_ENDPOINT: 'http://localhost:8000/identity',
  }, dist);
  uiServer = await serve(dist);
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'] });
});

after(async () => {
  await browser?.close().catch(() => undefined);
  await new Promise((resolve) => (uiServer ? uiServer.close(resolve) : resolve()));
  await desktop?.stop();
  await cloud?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

async function addServiceLog(page, system, technician) {
  await page.goto(`${UI_URL}/servicelogs/new`);
  await page.getByLabel('System').fill(system);
  await page.getByLabel('Technician').fill(technician);
  await page.getByLabel('Details').fill(`${system} serviced by ${technician}.`);
  await page.getByRole('button', { name: 'Save' }).click();
  await page.waitForURL(`${UI_URL}/servicelogs`);
  await page.getByRole('listitem').filter({ hasText: technician }).waitFor();
}

/** A fresh window signed in through the sign-in page, showing `side` ("Online" or "Offline"). */
async function signInWindow(side) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  await context.route(/fonts\.(googleapis|gstatic)\.com/, (route) => route.fulfill({ status: 200, body: '' }));
  const page = await context.newPage();
  await page.goto(`${UI_URL}/login`);
  await page.getByLabel('Email address').fill(EMAIL);
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Sign In' }).click();
  await page.waitForURL(`${UI_URL}/chat`);
  await page.getByText(side, { exact: true }).waitFor({ timeout: SWITCH_MS });
  return { context, page };
}

test('signed in once online, the owner keeps working offline across restarts and the offline work reaches the cloud by itself', async () => {
  const { context, page } = await signInWindow('Online');

  // Signed in through the desktop's service, with the cloud's own tokens.
  const cloudTokens = await passwordSignIn(`${cloud.baseUrl}/identity`).catch(() => null);
  assert.equal(cloudTokens, null, 'the cloud never takes the password flow');
  const online = await passwordSignIn('http://localhost:8000/identity');
  const sub = claimsOf(online.IdToken).sub;
  assert.equal(claimsOf(online.IdToken).iss, `http://127.0.0.1:${cloudPort}/identity/${CLOUD_POOL}`);
  const cloudHeaders = { Authorization: `Bearer ${online.IdToken}` };

  // Online work: a manual and a service log in the cloud, and automatic sync on.
  const form = new FormData();
  form.append('file', new Blob([makePdf([['Windlass manual', 'Grease the gypsy every season.']])], { type: 'application/pdf' }), 'windlass.pdf');
  form.append('system_tag', 'Engines');
  const uploaded = await fetch(`${cloud.baseUrl}/documents/upload`, { method: 'POST', headers: cloudHeaders, body: form });
  assert.ok(uploaded.ok, await uploaded.text());
  const settings = await fetch(`${cloud.baseUrl}/settings/`, {
    method: 'PUT', headers: { ...cloudHeaders, 'Content-Type': 'application/json' }, body: JSON.stringify({ auto_sync: true }),
  });
  assert.ok(settings.ok, await settings.text());
  await addServiceLog(page, 'Windlass', 'Harbour Marine');

  await page.getByRole('button', { name: /Sync for offline use/ }).click();
  await page.getByText(/Synced 1 doc|Already up to date/).first().waitFor({ timeout: 60_000 });

  // At sea: the cloud is gone, the desktop's server restarts, the app reloads.
  await cloud.stop();
  await desktop.stop();
  await startDesktop();
  await page.reload();
  await page.getByText('Offline', { exact: true }).waitFor({ timeout: SWITCH_MS });
  assert.notEqual(new URL(page.url()).pathname, '/login', 'the owner is not sent back to the sign-in page');
  await page.screenshot({ path: path.join(shots, 'at-sea-offline.png') });

  // What was made online is here offline, and work goes on as the same user.
  await page.goto(`${UI_URL}/servicelogs`);
  await page.getByText('Offline', { exact: true }).waitFor({ timeout: SWITCH_MS });
  await page.getByRole('listitem').filter({ hasText: 'Harbour Marine' }).waitFor({ timeout: SWITCH_MS });
  await page.goto(`${UI_URL}/documents`);
  await page.getByText('windlass.pdf').first().waitFor({ timeout: SWITCH_MS });
  await addServiceLog(page, 'Bilge pump', 'Crew at sea');
  const offline = await passwordSignIn('http://localhost:8000/identity');
  assert.equal(claimsOf(offline.IdToken).sub, sub, 'offline, the same account is the same user');
  await page.screenshot({ path: path.join(shots, 'at-sea-offline-work.png') });

  // Back in signal, with no window open: the desktop's server syncs by itself.
  await context.close();
  await startCloud();
  let logs = [];
  const deadline = Date.now() + 60_000;
  while (Date.now() < deadline) {
    const answer = await fetch(`${cloud.baseUrl}/service-logs`, { headers: cloudHeaders });
    if (answer.ok) logs = await answer.json();
    if (logs.some((log) => log.technician === 'Crew at sea')) break;
    await sleep(1_000);
  }
  assert.ok(logs.some((log) => log.technician === 'Crew at sea'), `the offline log reached the cloud: ${JSON.stringify(logs)}`);
  assert.equal(logs.filter((log) => log.technician === 'Harbour Marine').length, 1, 'the online log is there once');
});

async function addCloudLog(technician) {
  const { IdToken } = await passwordSignIn('http://localhost:8000/identity');
  const answer = await fetch(`${cloud.baseUrl}/service-logs`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${IdToken}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ system: 'Steering', technician, details: 'Hydraulic fluid topped up.' }),
  });
  assert.ok(answer.ok, await answer.text());
}

// A session begun at sea holds tokens only this computer accepts; the cloud
// answers the pages once the signal is back all the same, whether the app is
// reopened then or stays open through the switch.
test('signed in at sea, the app reopened in signal works against the cloud', async () => {
  await cloud.stop();
  const { context, page } = await signInWindow('Offline');
  await startCloud();
  await addCloudLog('Cloud yard');
  await page.goto(`${UI_URL}/servicelogs`);
  await page.getByRole('listitem').filter({ hasText: 'Cloud yard' }).waitFor({ timeout: SWITCH_MS });
  assert.equal(await page.getByText(/Unauthorized/).count(), 0);
  await context.close();
});

test('signed in at sea, the open app follows the signal back to the cloud', async () => {
  await cloud.stop();
  const { context, page } = await signInWindow('Offline');
  await page.getByRole('link', { name: 'Maintain' }).click();
  await page.getByRole('link', { name: 'Service Logs' }).click();
  await page.getByRole('listitem').filter({ hasText: 'Crew at sea' }).waitFor({ timeout: SWITCH_MS });
  await startCloud();
  await addCloudLog('Marina crane');
  await page.getByText('Online', { exact: true }).waitFor({ timeout: SWITCH_MS });
  // The list reloads from the cloud on the switch, with tokens the cloud accepts.
  await page.getByRole('listitem').filter({ hasText: 'Marina crane' }).waitFor({ timeout: SWITCH_MS });
  assert.equal(await page.getByText(/Unauthorized/).count(), 0);
  await page.screenshot({ path: path.join(shots, 'at-sea-back-online.png') });
  await context.close();
});
