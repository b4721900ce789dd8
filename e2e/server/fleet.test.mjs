// The cloud for a fleet: two cloud instances with separate data folders on
// one PostgreSQL database, behind HAProxy sending each request to the next
// instance in turn. Nothing a user does may depend on which instance answers:
// a sign-in's two steps, an upload and what is asked of it afterwards, a
// desktop's sync, and an instance that dies while the other goes on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Amplify } from 'aws-amplify';
import { fetchAuthSession, signIn } from 'aws-amplify/auth';
import { cognitoUserPoolsTokenProvider } from 'aws-amplify/auth/cognito';
import { startServer } from './keelory-api.mjs';
import { FLEET_POOL, startFleet } from './fleet.mjs';
import { makePdf, MemoryStorage } from '../answers/documents.mjs';

const EMAIL = 'skipper@example.com';
const PASSWORD = 'Correct horse 42';
const MANUAL = makePdf([
  ['Engine manual', 'Cooling system', 'Replace the raw water pump impeller every 600 hours or every two years.'],
]);

let fleet;
let desktop;
let token;

async function idTokenFrom(baseUrl) {
  Amplify.configure({
    Auth: { Cognito: { userPoolId: FLEET_POOL, userPoolClientId: 'keelory-desktop', userPoolEndpoint: `${baseUrl}/identity`, loginWith: { email: true } } },
  });
  cognitoUserPoolsTokenProvider.setKeyValueStorage(new MemoryStorage());
  await signIn({ username: EMAIL, password: PASSWORD });
  return (await fetchAuthSession()).tokens.idToken.toString();
}

async function call(baseUrl, method, route, body) {
  const response = await fetch(`${baseUrl}${route}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let parsed = text;
  try { parsed = text ? JSON.parse(text) : null; } catch { /* an error page: kept as text */ }
  return { status: response.status, body: parsed };
}

// How many requests of a kind an instance has answered, from its access lines.
const answered = (server, pattern) => server.log().split('\n').filter((line) => pattern.test(line)).length;
const identitySteps = (server) => answered(server, /\] POST \/identity\/? \d+$/);

// An access line is written once the answer is on its way: the value
// read() gives once enough(value) holds, or the last one after 5 s.
async function settled(read, enough) {
  let value = read();
  for (let i = 0; i < 100 && !enough(value); i += 1) {
    await new Promise((resolve) => { setTimeout(resolve, 50); });
    value = read();
  }
  return value;
}

async function untilRead(baseUrl) {
  for (let i = 0; i < 600; i += 1) {
    const { body } = await call(baseUrl, 'GET', '/documents/');
    if (body.length > 0 && body.every((d) => d.text_status !== 'pending' && d.text_status !== 'indexing')) return body;
    await new Promise((resolve) => { setTimeout(resolve, 100); });
  }
  throw new Error('the documents were never read');
}

before(async () => {
  fleet = await startFleet();
  fleet.addUser(EMAIL, PASSWORD);
});

after(async () => {
  await desktop?.stop();
  await fleet?.stop();
});

test('a sign-in whose two steps land on different instances gives a token every instance accepts', async () => {
  const before = fleet.instances.map(identitySteps);
  token = await idTokenFrom(fleet.baseUrl);
  const steps = await settled(() => fleet.instances.map((server, i) => identitySteps(server) - before[i]),
    (counts) => counts[0] + counts[1] >= 2);
  assert.deepEqual(steps, [1, 1], 'the challenge was asked of one instance and answered to the other');
  for (const server of fleet.instances) {
    const settings = await call(server.baseUrl, 'GET', '/settings/');
    assert.equal(settings.status, 200, `${server.baseUrl}: ${JSON.stringify(settings.body)}`);
  }
});

test('an upload through one instance is served, listed and answered from by the other', async () => {
  const [first, second] = fleet.instances;
  const form = new FormData();
  form.append('file', new Blob([MANUAL], { type: 'application/pdf' }), 'engine-manual.pdf');
  form.append('system_tag', 'Engines');
  const uploaded = await fetch(`${first.baseUrl}/documents/upload`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
  assert.ok(uploaded.ok, `upload: ${uploaded.status} ${await uploaded.clone().text()}`);
  const { id } = await uploaded.json();

  const listed = await untilRead(second.baseUrl);
  assert.deepEqual(listed.map((d) => [d.id, d.filename, d.text_status]), [[id, 'engine-manual.pdf', 'complete']]);
  const file = await fetch(`${second.baseUrl}/documents/${id}/view`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(file.status, 200);
  assert.ok(Buffer.from(await file.arrayBuffer()).equals(Buffer.from(MANUAL)), 'the same bytes');

  const answer = await call(second.baseUrl, 'POST', '/chat/', { message: 'how often do I change the impeller on the raw water pump?', mode: 'offline' });
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
  assert.match(answer.body.reply, /600 hours/);
  assert.ok(JSON.stringify(answer.body.references).includes('engine-manual.pdf'), JSON.stringify(answer.body.references));
});

test('a desktop syncs through the balancer: its work reaches every instance, and what either instance takes reaches it', async () => {
  desktop = await startServer({ env: { KEELORY_CLOUD_API_URL: fleet.baseUrl, KEELORY_TRUSTED_ISSUER: fleet.issuer } });
  assert.equal((await call(desktop.baseUrl, 'GET', '/settings/sync-health')).body.status, 'cloud_ready');

  const pulled = await call(desktop.baseUrl, 'POST', '/sync/offline-pull', { cloud_api_url: fleet.baseUrl });
  assert.equal(pulled.status, 200, JSON.stringify(pulled.body));
  assert.deepEqual([pulled.body.total_synced, pulled.body.total_errors, pulled.body.missing], [1, 0, 0], JSON.stringify(pulled.body));
  assert.deepEqual((await untilRead(desktop.baseUrl)).map((d) => d.filename), ['engine-manual.pdf']);

  assert.equal((await call(desktop.baseUrl, 'POST', '/maintenance/add', { task: 'Impeller replaced at sea', service_date: '2026-12-01', technician: 'Crew' })).status, 201);
  assert.ok((await call(desktop.baseUrl, 'POST', '/service-logs', { system: 'Engines', technician: 'Crew', details: 'Fitted the spare impeller.' })).status < 300);
  const run = await call(desktop.baseUrl, 'POST', '/settings/sync-run');
  assert.equal(run.status, 200, JSON.stringify(run.body));
  assert.equal(run.body.status, 'completed', JSON.stringify(run.body));
  assert.ok(run.body.pushed_count >= 2, JSON.stringify(run.body));
  for (const server of fleet.instances) {
    const logs = (await call(server.baseUrl, 'GET', '/service-logs')).body;
    assert.deepEqual(logs.map((l) => l.details), ['Fitted the spare impeller.'], server.baseUrl);
    const history = (await call(server.baseUrl, 'GET', '/maintenance/history')).body;
    assert.ok(history.some((r) => r.task === 'Impeller replaced at sea'), `${server.baseUrl}: ${JSON.stringify(history)}`);
  }

  assert.ok((await call(fleet.instances[1].baseUrl, 'POST', '/service-logs', { system: 'Rigging', technician: 'Office', details: 'Ordered a new forestay.' })).status < 300);
  const back = await call(desktop.baseUrl, 'POST', '/settings/sync-run');
  assert.equal(back.body.status, 'completed', JSON.stringify(back.body));
  const here = (await call(desktop.baseUrl, 'GET', '/service-logs')).body.map((l) => l.details).sort();
  assert.deepEqual(here, ['Fitted the spare impeller.', 'Ordered a new forestay.']);
  const quiet = await call(desktop.baseUrl, 'POST', '/settings/sync-run');
  assert.deepEqual([quiet.body.pushed_count, quiet.body.pulled_count], [0, 0], JSON.stringify(quiet.body));
});

test('with one instance killed the other goes on: sign-in, reading, writing and sync through the balancer', async () => {
  const [first, second] = fleet.instances;
  await first.kill();
  // Straight away, before the balancer's checks have seen it gone, and after.
  const servedBefore = answered(second, /\] GET \/documents\/ 200$/);
  for (let i = 0; i < 6; i += 1) {
    const listed = await call(fleet.baseUrl, 'GET', '/documents/');
    assert.equal(listed.status, 200, JSON.stringify(listed.body));
    assert.deepEqual(listed.body.map((d) => d.filename), ['engine-manual.pdf']);
  }
  const served = await settled(() => answered(second, /\] GET \/documents\/ 200$/) - servedBefore, (count) => count >= 6);
  assert.equal(served, 6, 'the survivor answered every one');
  token = await idTokenFrom(fleet.baseUrl);
  const logged = await call(fleet.baseUrl, 'POST', '/service-logs', { system: 'Electrics', technician: 'Office', details: 'Booked the survey.' });
  assert.ok(logged.status < 300, JSON.stringify(logged.body));

  assert.ok((await call(desktop.baseUrl, 'POST', '/service-logs', { system: 'Engines', technician: 'Crew', details: 'Topped up the coolant.' })).status < 300);
  const run = await call(desktop.baseUrl, 'POST', '/settings/sync-run');
  assert.equal(run.status, 200, JSON.stringify(run.body));
  assert.equal(run.body.status, 'completed', JSON.stringify(run.body));
  assert.deepEqual([run.body.pushed_count, run.body.pulled_count], [1, 1], JSON.stringify(run.body));
  const inCloud = (await call(second.baseUrl, 'GET', '/service-logs')).body.map((l) => l.details).sort();
  assert.deepEqual(inCloud, ['Booked the survey.', 'Fitted the spare impeller.', 'Ordered a new forestay.', 'Topped up the coolant.']);

  // Started again, it takes its share once more, on the same data.
  const restarted = await fleet.restart(0);
  let rejoined = 0;
  for (let i = 0; i < 100 && rejoined === 0; i += 1) {
    assert.equal((await call(fleet.baseUrl, 'GET', '/service-logs')).status, 200);
    rejoined = await settled(() => answered(restarted, /\] GET \/service-logs 200$/), (count) => count > 0);
  }
  assert.ok(rejoined > 0, 'the balancer sends requests to the restarted instance');
  assert.equal((await call(restarted.baseUrl, 'GET', '/service-logs')).body.length, 4);
});
