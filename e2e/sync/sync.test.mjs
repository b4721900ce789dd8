// Online and offline as one product, with two real keelory-api processes on
// loopback: a cloud (cloud role) and a desktop copy (local role) that trusts
// the cloud's sign-in. The desktop reaches the cloud through a link the test
// can break. Manuals uploaded to the cloud are pulled for offline use and
// answered from with the cloud stopped; what is done offline reaches the
// cloud at the next sync; edits on both sides are kept as a conflict.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Amplify } from 'aws-amplify';
import { fetchAuthSession, signIn, signOut } from 'aws-amplify/auth';
import { cognitoUserPoolsTokenProvider } from 'aws-amplify/auth/cognito';
import { startServer } from '../server/keelory-api.mjs';
import { makePdf, MemoryStorage } from '../answers/documents.mjs';
import { freePort, startCloudLink } from './cloud-link.mjs';

const POOL = 'cloud_fleet';
const EMAIL = 'skipper@example.com';
const PASSWORD = 'Correct horse 42';

async function idTokenFrom(endpoint, poolId, email, password) {
  Amplify.configure({
    Auth: { Cognito: { userPoolId: poolId, userPoolClientId: 'keelory-desktop', userPoolEndpoint: endpoint, loginWith: { email: true } } },
  });
  cognitoUserPoolsTokenProvider.setKeyValueStorage(new MemoryStorage());
  await signIn({ username: email, password });
  return (await fetchAuthSession()).tokens.idToken.toString();
}

async function call(baseUrl, token, method, route, body) {
  const response = await fetch(`${baseUrl}${route}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

async function upload(baseUrl, token, name, bytes) {
  const form = new FormData();
  form.append('file', new Blob([bytes], { type: 'application/pdf' }), name);
  form.append('system_tag', 'Engines');
  const response = await fetch(`${baseUrl}/documents/upload`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
  assert.ok(response.ok, `upload of ${name}: ${response.status} ${await response.clone().text()}`);
  return response.json();
}

async function untilRead(baseUrl, token) {
  for (let i = 0; i < 600; i += 1) {
    const { body } = await call(baseUrl, token, 'GET', '/documents/');
    if (body.every((d) => d.text_status !== 'pending' && d.text_status !== 'indexing')) return body;
    await new Promise((resolve) => { setTimeout(resolve, 100); });
  }
  throw new Error('the documents were never read');
}

let cloud;
let cloudRoot;
let cloudPort;
let desktop;
let link;
let token;
const cloudEnv = () => ({ KEELORY_ROLE: 'cloud', KEELORY_USER_POOL_ID: POOL, KEELORY_PUBLIC_URL: `http://127.0.0.1:${cloudPort}` });
const startCloud = async () => { cloud = await startServer({ port: cloudPort, root: cloudRoot, env: cloudEnv() }); };
const pull = (url = link.url) => call(desktop.baseUrl, token, 'POST', '/sync/offline-pull', { cloud_api_url: url });
const sync = () => call(desktop.baseUrl, token, 'POST', '/settings/sync-run');

before(async () => {
  cloudPort = await freePort();
  cloudRoot = mkdtempSync(path.join(tmpdir(), 'keelory-cloud-'));
  await startCloud();
  cloud.addUser(EMAIL, PASSWORD);
  link = await startCloudLink(cloudPort);
  desktop = await startServer({
    env: {
      KEELORY_CLOUD_API_URL: link.url,
      KEELORY_TRUSTED_ISSUER: `http://127.0.0.1:${cloudPort}/identity/${POOL}`,
      KEELORY_AUTO_SYNC_SECONDS: '5',
    },
  });
  token = await idTokenFrom(`http://127.0.0.1:${cloudPort}/identity`, POOL, EMAIL, PASSWORD);
});

after(async () => {
  await desktop?.stop();
  await cloud?.stop();
  await link?.close();
  if (cloudRoot) rmSync(cloudRoot, { recursive: true, force: true });
});

test('a desktop accepts the cloud\'s sign-in and pulls each cloud manual once, from the configured cloud only', async () => {
  await upload(cloud.baseUrl, token, 'engine-manual.pdf', makePdf([
    ['Engine manual', 'Cooling system', 'Replace the raw water pump impeller every 600 hours or every two years.'],
  ]));
  await upload(cloud.baseUrl, token, 'watermaker.pdf', makePdf([
    ['Watermaker manual', 'Replace the prefilter cartridge every 100 hours of running.'],
  ]));

  const health = await call(desktop.baseUrl, token, 'GET', '/settings/sync-health');
  assert.deepEqual(health.body.status, 'cloud_ready', JSON.stringify(health.body));

  const elsewhere = await pull('http://127.0.0.1:9');
  assert.equal(elsewhere.status, 400);
  assert.match(elsewhere.body.detail, /not the cloud service this computer is set up to use/);

  const first = await pull(`${link.url}/`);
  assert.equal(first.status, 200, JSON.stringify(first.body));
  assert.deepEqual(first.body, { total_synced: 2, total_skipped: 0, total_errors: 0, errors: [] });
  const cloudIds = (await call(cloud.baseUrl, token, 'GET', '/documents/')).body.map((d) => d.sync_id).sort();
  const localIds = (await untilRead(desktop.baseUrl, token)).map((d) => d.sync_id).sort();
  assert.deepEqual(localIds, cloudIds, 'the copies keep the cloud documents\' identities');

  const again = await pull();
  assert.deepEqual(again.body, { total_synced: 0, total_skipped: 2, total_errors: 0, errors: [] });
  const progress = await call(desktop.baseUrl, token, 'GET', '/sync/offline-pull');
  assert.equal(progress.body.running, false);
  assert.equal(progress.body.total_skipped, 2);
});

test('with the cloud stopped the assistant answers from the pulled manuals; work done offline reaches the cloud at the next sync', async () => {
  await cloud.stop();
  const answer = await call(desktop.baseUrl, token, 'POST', '/chat/', { message: 'how often do I change the impeller on the raw water pump?', mode: 'offline' });
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
  assert.match(answer.body.reply, /600 hours/);
  assert.ok(answer.body.references.some((r) => r.filename === 'engine-manual.pdf' || r.document === 'engine-manual.pdf'
    || JSON.stringify(r).includes('engine-manual.pdf')), JSON.stringify(answer.body.references));

  const added = await call(desktop.baseUrl, token, 'POST', '/maintenance/add', { task: 'Impeller replaced at sea', service_date: '2026-12-01', technician: 'Crew' });
  assert.equal(added.status, 201, JSON.stringify(added.body));
  const log = await call(desktop.baseUrl, token, 'POST', '/service-logs', { system: 'Engines', technician: 'Crew', details: 'Fitted the spare impeller off Ushant.' });
  assert.ok(log.status < 300, JSON.stringify(log.body));

  const health = await call(desktop.baseUrl, token, 'GET', '/settings/sync-health');
  assert.equal(health.body.status, 'cloud_unreachable');
  const failed = await sync();
  assert.equal(failed.status, 502);
  assert.match(failed.body.detail, /cannot be reached/);
  const recorded = await call(desktop.baseUrl, token, 'GET', '/settings/sync-run');
  assert.equal(recorded.body.status, 'failed');

  await startCloud();
  const run = await sync();
  assert.equal(run.status, 200, JSON.stringify(run.body) + cloud.log());
  assert.equal(run.body.status, 'completed');
  assert.ok(run.body.pushed_count >= 2, JSON.stringify(run.body));
  assert.ok(run.body.synced_at);
  const cloudLogs = (await call(cloud.baseUrl, token, 'GET', '/service-logs')).body;
  assert.ok(cloudLogs.some((l) => l.details === 'Fitted the spare impeller off Ushant.'), JSON.stringify(cloudLogs));
  const cloudHistory = (await call(cloud.baseUrl, token, 'GET', '/maintenance/history')).body;
  assert.ok(cloudHistory.some((r) => r.task === 'Impeller replaced at sea'), JSON.stringify(cloudHistory));

  const quiet = await sync();
  assert.equal(quiet.body.pushed_count, 0);
  assert.equal(quiet.body.pulled_count, 0);
});

test('a record edited on both sides is a counted conflict with both versions kept; deletions travel', async () => {
  const details = 'Fitted the spare impeller off Ushant.';
  const cloudLog = (await call(cloud.baseUrl, token, 'GET', '/service-logs')).body.find((l) => l.details === details);
  const localLog = (await call(desktop.baseUrl, token, 'GET', '/service-logs')).body.find((l) => l.details === details);
  assert.equal((await call(cloud.baseUrl, token, 'PUT', `/service-logs/${cloudLog.id}`, { ...cloudLog, details: 'Edited in the office.' })).status, 200);
  assert.equal((await call(desktop.baseUrl, token, 'PUT', `/service-logs/${localLog.id}`, { ...localLog, details: 'Edited on board.' })).status, 200);

  const run = await sync();
  assert.equal(run.status, 200, JSON.stringify(run.body));
  assert.equal(run.body.conflicts_count, 1);
  const local = (await call(desktop.baseUrl, token, 'GET', '/service-logs')).body;
  assert.ok(local.some((l) => l.details === 'Edited in the office.' && l.system === 'Engines'), JSON.stringify(local));
  assert.ok(local.some((l) => l.details === 'Edited on board.' && /conflicting copy/.test(l.system)), JSON.stringify(local));

  // The kept copy reaches the cloud too.
  assert.equal((await sync()).body.pushed_count, 1);
  const inCloud = (await call(cloud.baseUrl, token, 'GET', '/service-logs')).body;
  assert.deepEqual(inCloud.map((l) => l.details).sort(), ['Edited in the office.', 'Edited on board.']);

  // Deleted in the cloud, gone here after the next run.
  assert.ok((await call(cloud.baseUrl, token, 'DELETE', `/service-logs/${cloudLog.id}`)).status < 300);
  await sync();
  const after = (await call(desktop.baseUrl, token, 'GET', '/service-logs')).body;
  assert.deepEqual(after.map((l) => l.details), ['Edited on board.']);
});

test('a cloud that vanishes mid-pull, fails or answers garbage: clear errors, nothing half-stored, the next pull completes', async () => {
  for (const name of ['windlass.pdf', 'outboard.pdf', 'toilet.pdf']) {
    await upload(cloud.baseUrl, token, name, makePdf([[`${name} service`, 'Grease the gypsy every season.']]));
  }
  const before = (await call(desktop.baseUrl, token, 'GET', '/documents/')).body.length;

  link.dieAfterDownloads(1);
  const cut = await pull();
  assert.equal(cut.status, 200, JSON.stringify(cut.body));
  assert.equal(cut.body.total_synced, 1);
  assert.equal(cut.body.total_skipped, 2);
  assert.equal(cut.body.total_errors, 2);
  assert.equal(cut.body.errors.length, 2);
  assert.equal((await call(desktop.baseUrl, token, 'GET', '/documents/')).body.length, before + 1);

  link.set('error');
  const failing = await pull();
  assert.equal(failing.status, 502);
  assert.match(failing.body.detail, /HTTP 500/);
  link.set('garbage');
  const garbled = await sync();
  assert.equal(garbled.status, 502);
  assert.match(garbled.body.detail, /could not be read/);
  assert.equal((await call(desktop.baseUrl, token, 'GET', '/documents/')).body.length, before + 1);

  link.set('pass');
  const resumed = await pull();
  assert.deepEqual(resumed.body, { total_synced: 2, total_skipped: 3, total_errors: 0, errors: [] });
});

test('with automatic sync switched on (in the cloud\'s settings), work done here reaches the cloud by itself', async () => {
  assert.equal((await call(cloud.baseUrl, token, 'PUT', '/settings/', { auto_sync: true })).status, 200);
  await call(desktop.baseUrl, token, 'POST', '/service-logs', { system: 'Plumbing', technician: 'Crew', details: 'Cleared the heads intake.' });
  let arrived = false;
  for (let i = 0; i < 60 && !arrived; i += 1) {
    await new Promise((resolve) => { setTimeout(resolve, 500); });
    arrived = (await call(cloud.baseUrl, token, 'GET', '/service-logs')).body.some((l) => l.details === 'Cleared the heads intake.');
  }
  assert.ok(arrived, 'the background sync sent the new log');
  assert.equal((await call(cloud.baseUrl, token, 'PUT', '/settings/', { auto_sync: false })).status, 200);
  // A background run still under way finishes before the next scenario.
  for (let i = 0; i < 20 && (await sync()).status === 409; i += 1) {
    await new Promise((resolve) => { setTimeout(resolve, 250); });
  }
});

test('two runs at once: one runs and the other is told so; a token the cloud refuses changes nothing', async () => {
  link.set('pass', { delay: 300 });
  const [a, b] = await Promise.all([sync(), sync()]);
  assert.deepEqual([a.status, b.status].sort(), [200, 409]);
  assert.match((a.status === 409 ? a : b).body.detail, /already running/);
  link.set('pass');

  // Signed out everywhere: the cloud refuses the token the desktop still holds.
  await call(desktop.baseUrl, token, 'POST', '/service-logs', { system: 'Electrics', technician: 'Crew', details: 'Checked the shore power lead.' });
  await signOut({ global: true });
  const refused = await sync();
  assert.equal(refused.status, 502);
  assert.match(refused.body.detail, /did not accept your sign-in/);
  const local = (await call(desktop.baseUrl, token, 'GET', '/service-logs')).body;
  assert.ok(local.some((l) => l.details === 'Checked the shore power lead.'));
});

test('an account of this computer only is told why it cannot sync', async () => {
  desktop.addUser('crew@example.com', PASSWORD);
  const localToken = await idTokenFrom(`${desktop.baseUrl}/identity`, 'local_keelory', 'crew@example.com', PASSWORD);
  const health = await call(desktop.baseUrl, localToken, 'GET', '/settings/sync-health');
  assert.equal(health.body.status, 'local_account');
  assert.match(health.body.message, /Sign in with your cloud account/);
  const run = await call(desktop.baseUrl, localToken, 'POST', '/settings/sync-run');
  assert.equal(run.status, 400);
});
