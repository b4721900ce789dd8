// Online and offline as one product, with two real keelory-api processes on
// loopback: a cloud (cloud role) and a desktop copy (local role) that trusts
// the cloud's sign-in. The desktop reaches the cloud through a link the test
// can break. Manuals uploaded to the cloud are pulled for offline use with
// the records, logs, chats and settings, and answered from with the cloud
// stopped; what is done offline reaches the cloud at the next sync; edits on
// both sides are kept as a conflict, shown at once; drafts made from a manual
// exist once however many desktops read it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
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
let secondDesktop;
let link;
let token;
const desktopEnv = (extra = {}) => ({
  KEELORY_CLOUD_API_URL: link.url,
  KEELORY_TRUSTED_ISSUER: `http://127.0.0.1:${cloudPort}/identity/${POOL}`,
  ...extra,
});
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
  desktop = await startServer({ env: desktopEnv({ KEELORY_AUTO_SYNC_SECONDS: '5' }) });
  token = await idTokenFrom(`http://127.0.0.1:${cloudPort}/identity`, POOL, EMAIL, PASSWORD);
});

after(async () => {
  await secondDesktop?.stop();
  await desktop?.stop();
  await cloud?.stop();
  await link?.close();
  if (cloudRoot) rmSync(cloudRoot, { recursive: true, force: true });
});

const pullCounts = ({ total_synced, total_skipped, total_errors, errors, total, missing, interrupted }) => (
  { total_synced, total_skipped, total_errors, errors, total, missing, interrupted });
const draftsOf = async (baseUrl, filename) => (await call(baseUrl, token, 'GET', '/maintenance/drafts')).body
  .filter((d) => d.document_filename === filename).map((d) => d.summary).sort();

test('a desktop accepts the cloud\'s sign-in and pulls each cloud manual once, from the configured cloud only, with the records, logs, chats and settings', async () => {
  await upload(cloud.baseUrl, token, 'engine-manual.pdf', makePdf([
    ['Engine manual', 'Cooling system', 'Replace the raw water pump impeller every 600 hours or every two years.'],
  ]));
  await upload(cloud.baseUrl, token, 'watermaker.pdf', makePdf([
    ['Watermaker manual', 'Replace the prefilter cartridge every 100 hours of running.'],
  ]));
  // Work done online, in the cloud: all of it is wanted offline too.
  assert.equal((await call(cloud.baseUrl, token, 'POST', '/service-logs', { system: 'Engines', technician: 'Yard', details: 'Hauled out, antifouled.' })).status < 300, true);
  assert.equal((await call(cloud.baseUrl, token, 'POST', '/maintenance/add', { task: 'Rigging inspected', service_date: '2026-11-20', technician: 'Rigger', engine_hours: 850 })).status, 201);
  const chat = await call(cloud.baseUrl, token, 'POST', '/chat/', { message: 'how often is the prefilter cartridge replaced?', mode: 'offline' });
  assert.equal(chat.status, 200, JSON.stringify(chat.body));
  assert.equal((await call(cloud.baseUrl, token, 'PUT', '/settings/', { chat_max_tokens: 777 })).status, 200);
  await untilRead(cloud.baseUrl, token);
  const cloudDrafts = await draftsOf(cloud.baseUrl, 'engine-manual.pdf');
  assert.ok(cloudDrafts.length > 0, 'drafted where it was uploaded');

  const health = await call(desktop.baseUrl, token, 'GET', '/settings/sync-health');
  assert.deepEqual(health.body.status, 'cloud_ready', JSON.stringify(health.body));

  const elsewhere = await pull('http://127.0.0.1:9');
  assert.equal(elsewhere.status, 400);
  assert.match(elsewhere.body.detail, /not the cloud service this computer is set up to use/);

  // Slowed down, the pull is seen under way: documents counted, then bytes.
  link.set('pass', { delay: 150 });
  const seen = [];
  let pulling = true;
  const watching = (async () => {
    while (pulling) {
      const { body } = await call(desktop.baseUrl, token, 'GET', '/sync/offline-pull');
      if (body.running) seen.push(body);
      await new Promise((resolve) => { setTimeout(resolve, 20); });
    }
  })();
  const first = await pull(`${link.url}/`);
  pulling = false;
  await watching;
  link.set('pass');
  assert.equal(first.status, 200, JSON.stringify(first.body));
  assert.deepEqual(pullCounts(first.body), {
    total_synced: 2, total_skipped: 0, total_errors: 0, errors: [], total: 2, missing: 0, interrupted: false,
  });
  assert.match(first.body.message, /Everything is here for offline use: 2 manuals/);
  const cloudDocuments = (await call(cloud.baseUrl, token, 'GET', '/documents/')).body;
  const totalBytes = cloudDocuments.reduce((sum, d) => sum + d.size_bytes, 0);
  assert.ok(seen.some((p) => p.phase === 'documents' && p.total === 2 && p.total_bytes === totalBytes), JSON.stringify(seen));
  assert.ok(seen.every((p, i) => i === 0 || p.done >= seen[i - 1].done), 'the count only grows');
  const progress = await call(desktop.baseUrl, token, 'GET', '/sync/offline-pull');
  assert.deepEqual([progress.body.running, progress.body.done, progress.body.total, progress.body.bytes_done, progress.body.missing],
    [false, 2, 2, totalBytes, 0]);

  const localDocuments = await untilRead(desktop.baseUrl, token);
  assert.deepEqual(localDocuments.map((d) => d.sync_id).sort(), cloudDocuments.map((d) => d.sync_id).sort(),
    'the copies keep the cloud documents\' identities');
  // The rest came with them, by identity.
  const logs = (await call(desktop.baseUrl, token, 'GET', '/service-logs')).body;
  assert.deepEqual(logs.map((l) => l.details), ['Hauled out, antifouled.']);
  const history = (await call(desktop.baseUrl, token, 'GET', '/maintenance/history')).body;
  assert.ok(history.some((r) => r.task === 'Rigging inspected'), JSON.stringify(history));
  const readings = (await call(desktop.baseUrl, token, 'GET', '/maintenance/engine-hours')).body;
  assert.deepEqual(readings.map((r) => [r.date, r.hours, r.engine]), [['2026-11-20', 850, 'main']]);
  const sessions = (await call(desktop.baseUrl, token, 'GET', '/chat/history/sessions/')).body;
  assert.equal(sessions.length, 1, JSON.stringify(sessions));
  assert.equal((await call(desktop.baseUrl, token, 'GET', '/settings/')).body.chat_max_tokens, 777);
  assert.deepEqual(await draftsOf(desktop.baseUrl, 'engine-manual.pdf'), cloudDrafts,
    'the cloud\'s drafts, not drafted again from the copy');

  const again = await pull();
  assert.deepEqual(pullCounts(again.body), {
    total_synced: 0, total_skipped: 2, total_errors: 0, errors: [], total: 2, missing: 0, interrupted: false,
  });
});

test('drafts made from a manual exist once, however many desktops read it', async () => {
  await upload(desktop.baseUrl, token, 'generator.pdf', makePdf([
    ['Generator manual', 'Change the generator oil every 250 hours.', 'Replace the fuel filter every 500 hours.'],
  ]));
  await untilRead(desktop.baseUrl, token);
  const drafted = await draftsOf(desktop.baseUrl, 'generator.pdf');
  assert.ok(drafted.length > 0, 'drafted where it was uploaded');
  const engineDrafts = await draftsOf(cloud.baseUrl, 'engine-manual.pdf');
  assert.equal((await sync()).status, 200);

  secondDesktop = await startServer({ env: desktopEnv() });
  const second = await call(secondDesktop.baseUrl, token, 'POST', '/sync/offline-pull', { cloud_api_url: link.url });
  assert.equal(second.status, 200, JSON.stringify(second.body));
  assert.equal(second.body.total_synced, 3);
  await untilRead(secondDesktop.baseUrl, token);
  await untilRead(cloud.baseUrl, token);
  // Each side syncs once more: nothing new may come of the copies.
  assert.equal((await call(secondDesktop.baseUrl, token, 'POST', '/settings/sync-run')).status, 200);
  assert.equal((await sync()).status, 200);
  for (const [side, baseUrl] of [['cloud', cloud.baseUrl], ['desktop', desktop.baseUrl], ['second desktop', secondDesktop.baseUrl]]) {
    assert.deepEqual(await draftsOf(baseUrl, 'generator.pdf'), drafted, `${side}: the generator's drafts once`);
    assert.deepEqual(await draftsOf(baseUrl, 'engine-manual.pdf'), engineDrafts, `${side}: the engine manual's drafts once`);
  }
  await secondDesktop.stop();
  secondDesktop = undefined;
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
  assert.equal(run.body.status, 'completed_with_conflicts');
  assert.match(run.body.message, /^Sync completed with 1 conflict: both versions were kept; the copies are marked "\(conflicting copy\)"\./);
  const local = (await call(desktop.baseUrl, token, 'GET', '/service-logs')).body;
  assert.ok(local.some((l) => l.details === 'Edited in the office.' && l.system === 'Engines'), JSON.stringify(local));
  assert.ok(local.some((l) => l.details === 'Edited on board.' && /conflicting copy/.test(l.system)), JSON.stringify(local));

  // The kept copy reaches the cloud in the same run.
  const inCloud = (await call(cloud.baseUrl, token, 'GET', '/service-logs')).body;
  assert.deepEqual(inCloud.map((l) => l.details).filter((d) => d.startsWith('Edited')).sort(), ['Edited in the office.', 'Edited on board.']);
  assert.equal((await sync()).body.pushed_count, 0);

  // Deleted in the cloud, gone here after the next run.
  assert.ok((await call(cloud.baseUrl, token, 'DELETE', `/service-logs/${cloudLog.id}`)).status < 300);
  await sync();
  const after = (await call(desktop.baseUrl, token, 'GET', '/service-logs')).body;
  assert.deepEqual(after.map((l) => l.details).filter((d) => d.startsWith('Edited')), ['Edited on board.']);
});

test('a cloud that vanishes mid-pull, fails or answers garbage: clear errors, nothing half-stored, the next pull completes', async () => {
  for (const name of ['windlass.pdf', 'outboard.pdf', 'toilet.pdf']) {
    await upload(cloud.baseUrl, token, name, makePdf([[`${name} service`, 'Grease the gypsy every season.']]));
  }
  const before = (await call(desktop.baseUrl, token, 'GET', '/documents/')).body.length;

  link.dieAfterDownloads(1);
  const cut = await pull();
  assert.equal(cut.status, 200, JSON.stringify(cut.body));
  assert.deepEqual(pullCounts({ ...cut.body, errors: cut.body.errors.length }), {
    total_synced: 1, total_skipped: 3, total_errors: 2, errors: 2, total: 6, missing: 2, interrupted: true,
  });
  assert.equal(cut.body.message, '2 of 6 manuals are not here yet. The next pull resumes where this one stopped.');
  const told = (await call(desktop.baseUrl, token, 'GET', '/sync/offline-pull')).body;
  assert.deepEqual([told.running, told.missing, told.message], [false, 2, cut.body.message]);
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
  assert.deepEqual(pullCounts(resumed.body), {
    total_synced: 2, total_skipped: 4, total_errors: 0, errors: [], total: 6, missing: 0, interrupted: false,
  });
});

// Takes a stored file away from the cloud, its record staying, and answers
// how to put it back: from the cloud's data folder, or from its PostgreSQL
// database when it keeps its files there (KEELORY_TEST_DATABASE=postgres).
function takeStoredFileAway(bytes) {
  const urlFile = path.join(cloudRoot, 'database-url');
  if (existsSync(urlFile)) {
    const psql = path.join(execFileSync('pg_config', ['--bindir'], { encoding: 'utf8' }).trim(), 'psql');
    const sql = (text) => execFileSync(psql, ['-d', readFileSync(urlFile, 'utf8'), '-X', '-A', '-t',
      '-v', 'ON_ERROR_STOP=1', '-c', text], { encoding: 'utf8' }).trim();
    const stored = sql('SELECT name FROM stored_files AS f WHERE (SELECT string_agg(encode(bytes, \'hex\'), \'\' ORDER BY part)'
      + ` FROM stored_file_parts AS p WHERE p.name = f.name) = '${Buffer.from(bytes).toString('hex')}'`).split('\n').filter(Boolean);
    assert.equal(stored.length, 1, 'the uploaded file is in the cloud\'s database');
    const name = stored[0].replaceAll("'", "''");
    sql(`CREATE TABLE aside_files AS SELECT * FROM stored_files WHERE name = '${name}';`
      + ` CREATE TABLE aside_parts AS SELECT * FROM stored_file_parts WHERE name = '${name}';`
      + ` DELETE FROM stored_files WHERE name = '${name}'`);
    return () => sql('INSERT INTO stored_files SELECT * FROM aside_files;'
      + ' INSERT INTO stored_file_parts SELECT * FROM aside_parts; DROP TABLE aside_files, aside_parts');
  }
  const filesDir = path.join(cloudRoot, 'data', 'files');
  const stored = readdirSync(filesDir).find((name) => readFileSync(path.join(filesDir, name)).equals(Buffer.from(bytes)));
  assert.ok(stored, 'the uploaded file is in the cloud\'s data folder');
  renameSync(path.join(filesDir, stored), path.join(cloudRoot, 'kept-aside'));
  return () => renameSync(path.join(cloudRoot, 'kept-aside'), path.join(filesDir, stored));
}

test('a cloud document whose file cannot be had is skipped and tried again; a field the desktop cannot use fails that record, not the pull', async () => {
  const bytes = makePdf([['Bilge pump manual', 'Clean the strum box every month.']]);
  const missing = await upload(cloud.baseUrl, token, 'bilge-pump.pdf', bytes);
  await call(cloud.baseUrl, token, 'POST', '/service-logs', { system: 'Plumbing', technician: 'Crew', details: 'Logged after the bilge pump manual.' });
  const putBack = takeStoredFileAway(bytes);
  const view = await fetch(`${cloud.baseUrl}/documents/${missing.id}/view`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(view.status, 404);
  assert.match((await view.json()).detail, /"bilge-pump\.pdf" is missing from the server's data folder/);

  const skipped = await sync();
  assert.equal(skipped.status, 200, JSON.stringify(skipped.body));
  assert.equal(skipped.body.status, 'completed_with_errors');
  assert.equal(skipped.body.errors.length, 1, JSON.stringify(skipped.body.errors));
  assert.match(skipped.body.errors[0], /"bilge-pump\.pdf": its file could not be fetched .*the next sync tries again/);
  assert.ok((await call(desktop.baseUrl, token, 'GET', '/service-logs')).body.some((l) => l.details === 'Logged after the bilge pump manual.'));
  const names = async () => (await call(desktop.baseUrl, token, 'GET', '/documents/')).body.map((d) => d.filename);
  assert.ok(!(await names()).includes('bilge-pump.pdf'));

  putBack();
  const retried = await sync();
  assert.equal(retried.body.status, 'completed', JSON.stringify(retried.body));
  assert.ok((await names()).includes('bilge-pump.pdf'));

  // A revision that is no whole number in the cloud's document list.
  await upload(cloud.baseUrl, token, 'anchor-winch.pdf', makePdf([['Anchor winch', 'Grease the clutch cones.']]));
  link.rewrite((url, json) => (url === '/documents/'
    ? json.map((d) => (d.filename === 'anchor-winch.pdf' ? { ...d, sync_revision: 'seven' } : d))
    : json));
  const odd = await pull();
  link.set('pass');
  assert.equal(odd.status, 200, JSON.stringify(odd.body));
  assert.deepEqual([odd.body.total_errors, odd.body.missing, odd.body.interrupted], [1, 1, true]);
  assert.match(odd.body.errors[0], /^anchor-winch\.pdf: the cloud sent a revision that is not a whole number/);
  assert.equal((await call(desktop.baseUrl, token, 'GET', '/sync/offline-pull')).body.running, false);
  const fine = await pull();
  assert.deepEqual([fine.body.total_errors, fine.body.missing], [0, 0], JSON.stringify(fine.body));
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
  // And took the cloud's settings: offline, the switch shows what the cloud's copy says.
  assert.equal((await call(desktop.baseUrl, token, 'GET', '/settings/')).body.auto_sync, true);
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

test('signed in on this computer while the cloud was away, the same user syncs with the cloud sign-in kept here', async () => {
  const signInHere = async () => {
    Amplify.configure({
      Auth: { Cognito: { userPoolId: 'local_keelory', userPoolClientId: 'keelory-desktop', userPoolEndpoint: `${desktop.baseUrl}/identity`, loginWith: { email: true } } },
    });
    cognitoUserPoolsTokenProvider.setKeyValueStorage(new MemoryStorage());
    await signIn({ username: EMAIL, password: PASSWORD, options: { authFlowType: 'USER_PASSWORD_AUTH' } });
    return (await fetchAuthSession()).tokens.idToken;
  };
  const online = await signInHere();
  assert.equal(online.payload.iss, `http://127.0.0.1:${cloudPort}/identity/${POOL}`);

  link.set('down');
  const offline = await signInHere();
  assert.equal(offline.payload.sub, online.payload.sub);
  assert.notEqual(offline.payload.iss, online.payload.iss);
  const here = offline.toString();
  const made = await call(desktop.baseUrl, here, 'POST', '/service-logs', { system: 'Navigation', technician: 'Crew', details: 'Swung the compass at anchor.' });
  assert.ok(made.status < 300, JSON.stringify(made.body));
  assert.equal((await call(desktop.baseUrl, here, 'GET', '/settings/sync-health')).body.status, 'cloud_unreachable');
  const refused = await call(desktop.baseUrl, here, 'POST', '/settings/sync-run');
  assert.equal(refused.status, 502);
  assert.match(refused.body.detail, /cannot be reached/);

  link.set('pass');
  assert.equal((await call(desktop.baseUrl, here, 'GET', '/settings/sync-health')).body.status, 'cloud_ready');
  const run = await call(desktop.baseUrl, here, 'POST', '/settings/sync-run');
  assert.equal(run.status, 200, JSON.stringify(run.body));
  const cloudLogs = (await call(cloud.baseUrl, online.toString(), 'GET', '/service-logs')).body;
  assert.ok(cloudLogs.some((l) => l.details === 'Swung the compass at anchor.'), JSON.stringify(cloudLogs));
  const pulled = await call(desktop.baseUrl, here, 'POST', '/sync/offline-pull', { cloud_api_url: link.url });
  assert.equal(pulled.status, 200, JSON.stringify(pulled.body));
  assert.equal(pulled.body.interrupted, false);
});
