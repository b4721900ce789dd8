// The cloud for a fleet under sync: simulated desktops (200 by default), each
// a vessel with its own account, library and records, syncing through HAProxy
// with two cloud instances on one PostgreSQL database, and the same desktops
// against one instance behind the same balancer, in this one run, for the
// ratio. Prints sync runs per second and the p95 of a run (the first sync,
// which sends the whole library, apart from the later ones, which send a
// day's records), the database's size per vessel, and whether every record
// pushed is in the database exactly once. Asserts nothing.
//
//   node bench/fleet-sync-bench.mjs [--desktops N] [--rounds N] [--concurrency N]
//
// A simulated desktop speaks the sync protocol as the desktop's sync runner
// does (server/src/sync/sync_runner.cpp): the health check, its pending
// changes pushed in batches of up to 100 with each document alone and its
// file sent when the cloud asks for it, then the cloud's feed read page by
// page (200 a page) from its cursor. It keeps no database of its own, so the
// figures are the cloud's: a real desktop's keelory-api per vessel would
// measure 200 SQLite writers on the same two cores instead.
import { randomBytes } from 'node:crypto';
import { existsSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';
import { Amplify } from 'aws-amplify';
import { fetchAuthSession, signIn } from 'aws-amplify/auth';
import { cognitoUserPoolsTokenProvider } from 'aws-amplify/auth/cognito';
import { serverBinary } from '../server/keelory-api.mjs';
import { FLEET_POOL, startFleet } from '../server/fleet.mjs';
import { startPostgres } from '../server/postgres.mjs';
import { makePdf, MemoryStorage } from '../answers/documents.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const DESKTOPS = arg('--desktops', 200);
const ROUNDS = arg('--rounds', 3);  // later runs per desktop, after the first
const CONCURRENCY = arg('--concurrency', 16);  // desktops syncing at once
const DOCUMENTS = 3;
const PASSWORD = 'Correct horse 42';
const PUSH_BATCH = 100;
const FEED_PAGE = 200;

if (!existsSync(serverBinary())) throw new Error(`no keelory-api at ${serverBinary()}`);

const SYSTEMS = ['Engines', 'Electrics', 'Plumbing', 'Rigging', 'Navigation'];
const PARTS = ['raw water impeller', 'fuel filter', 'oil filter', 'alternator belt', 'anode', 'watermaker prefilter'];
const INTERVALS = ['every 100 hours', 'every 250 hours', 'every 500 hours', 'every season'];
const newSyncId = () => randomBytes(16).toString('hex');
const day = (n) => new Date(Date.UTC(2026, 0, 1 + n)).toISOString().slice(0, 10);

// One vessel's desktop: its records as the cloud should end up holding them,
// and what it has changed since its last run.
class Desktop {
  constructor(index, email) {
    this.index = index;
    this.email = email;
    this.records = new Map();  // kind/sync_id -> { kind, sync_id, data, file, cloudRevision }
    this.pending = new Set();
    this.cursor = 0;
    this.pulled = 0;
    this.conflicts = 0;
    this.refused = [];
    for (let d = 0; d < DOCUMENTS; d += 1) {
      const part = PARTS[(index + d) % PARTS.length];
      const file = makePdf([[`Vessel ${index} manual ${d + 1}: ${part}`,
        `Replace the ${part} ${INTERVALS[(index + d) % INTERVALS.length]}.`,
        `Inspect the ${PARTS[(index + d + 1) % PARTS.length]} before every passage.`]]);
      this.change('documents', {
        filename: `vessel-${index}-manual-${d + 1}.pdf`, file_type: 'application/pdf', system_tag: SYSTEMS[d % SYSTEMS.length],
        upload_date: `${day(d)}T08:00:00Z`, source: 'documents', equipment: null, details: null, invoice_filename: null,
      }, file);
    }
    for (let r = 0; r < 4; r += 1) this.maintenance(r);
    for (let r = 0; r < 4; r += 1) this.serviceLog(r);
    this.engineHours(0);
  }

  change(kind, data, file = null, syncId = newSyncId()) {
    const key = `${kind}/${syncId}`;
    const known = this.records.get(key);
    this.records.set(key, { kind, sync_id: syncId, data, file, cloudRevision: known?.cloudRevision ?? 0 });
    this.pending.add(key);
    return syncId;
  }

  maintenance(n) {
    const part = PARTS[(this.index + n) % PARTS.length];
    return this.change('maintenance', {
      status: 'completed', task: `Replace ${part}`, summary: `Replaced the ${part} (vessel ${this.index}, job ${n})`,
      interval: '', equipment: null, technician: 'Crew', cost: 40 + n, invoice_filename: null, document_sync_id: null,
      document_filename: null, page_number: null, last_completed_date: day(n), next_due_date: null,
      upload_date: `${day(n)}T09:00:00Z`, engine_hours: 800 + n * 10, task_sync_id: null, fingerprint: '',
      schedule_note: '', due_hours: null, schedule_from: null,
    });
  }

  serviceLog(n) {
    return this.change('service_logs', {
      system: SYSTEMS[n % SYSTEMS.length], technician: 'Crew', date: `${day(n)}T10:00:00Z`,
      details: `Vessel ${this.index}: log ${n}, checked the ${PARTS[n % PARTS.length]}.`,
    });
  }

  engineHours(n) {
    return this.change('engine_hours', { engine: 'main', reading_date: day(n), hours: 800 + n * 12, new_meter: 0 });
  }

  // A day at sea: a new log and hour reading, and one earlier job's note edited.
  workADay(round) {
    this.serviceLog(100 + round);
    this.engineHours(100 + round);
    const jobs = [...this.records.values()].filter((r) => r.kind === 'maintenance');
    const job = jobs[round % jobs.length];
    this.change('maintenance', { ...job.data, summary: `${job.data.summary}; checked again on day ${round}` }, null, job.sync_id);
  }

  wire(record) {
    return { kind: record.kind, sync_id: record.sync_id, revision: record.cloudRevision, deleted: false, data: record.data };
  }
}

async function cloudCall(baseUrl, token, method, route, body) {
  const headers = { Authorization: `Bearer ${token}` };
  let payload = body;
  if (body !== undefined && !(body instanceof FormData)) {
    headers['Content-Type'] = 'application/json';
    payload = JSON.stringify(body);
  }
  const response = await fetch(`${baseUrl}${route}`, { method, headers, body: payload });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${route}: HTTP ${response.status} ${text.slice(0, 200)}`);
  return JSON.parse(text);
}

// One sync run of `desktop`, as the runner makes it.
async function syncRun(baseUrl, desktop) {
  const health = await fetch(`${baseUrl}/health`);
  await health.arrayBuffer();
  if (!health.ok) throw new Error(`health: HTTP ${health.status}`);

  const settle = (record, result) => {
    if (result.outcome === 'applied') {
      record.cloudRevision = result.revision;
      desktop.pending.delete(`${record.kind}/${record.sync_id}`);
    } else if (result.outcome === 'conflict') {
      desktop.conflicts += 1;
      desktop.pending.delete(`${record.kind}/${record.sync_id}`);
    } else {
      desktop.refused.push(`${record.kind} ${record.sync_id}: ${result.outcome} ${result.detail ?? ''}`);
    }
  };
  const pending = [...desktop.pending].map((key) => desktop.records.get(key));
  const batch = [];
  const send = async () => {
    if (batch.length === 0) return;
    const answer = await cloudCall(baseUrl, desktop.token, 'POST', '/sync/push', { changes: batch.map((r) => desktop.wire(r)) });
    batch.forEach((record, i) => settle(record, answer.results[i]));
    batch.length = 0;
  };
  for (const record of pending) {
    if (record.kind !== 'documents') {
      batch.push(record);
      if (batch.length === PUSH_BATCH) await send();
      continue;
    }
    const [result] = (await cloudCall(baseUrl, desktop.token, 'POST', '/sync/push', { changes: [desktop.wire(record)] })).results;
    if (result.outcome !== 'needs_file') {
      settle(record, result);
      continue;
    }
    const form = new FormData();
    form.append('change', JSON.stringify(desktop.wire(record)));
    form.append('file', new Blob([record.file], { type: 'application/pdf' }), record.data.filename);
    settle(record, await cloudCall(baseUrl, desktop.token, 'POST', '/sync/documents', form));
  }
  await send();

  for (;;) {
    const feed = await cloudCall(baseUrl, desktop.token, 'GET', `/sync/changes?since=${desktop.cursor}&limit=${FEED_PAGE}`);
    desktop.pulled += feed.changes.length;
    const more = feed.more && feed.next > desktop.cursor;
    desktop.cursor = feed.next;
    if (!more) break;
  }
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length === 0 ? NaN : sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
};

// Every desktop syncs once, CONCURRENCY at a time: runs per second and the
// milliseconds each run took.
async function wave(baseUrl, desktops) {
  const times = [];
  const failures = [];
  let next = 0;
  const started = performance.now();
  await Promise.all(Array.from({ length: CONCURRENCY }, async () => {
    while (next < desktops.length) {
      const desktop = desktops[next];
      next += 1;
      const t0 = performance.now();
      try {
        await syncRun(baseUrl, desktop);
        times.push(performance.now() - t0);
      } catch (error) {
        failures.push(`${desktop.email}: ${error.message}`);
      }
    }
  }));
  return { times, failures, seconds: (performance.now() - started) / 1000 };
}

async function signInAll(fleet, desktops) {
  for (const desktop of desktops) {
    fleet.addUser(desktop.email, PASSWORD);
    Amplify.configure({
      Auth: { Cognito: { userPoolId: FLEET_POOL, userPoolClientId: 'keelory-desktop', userPoolEndpoint: `${fleet.baseUrl}/identity`, loginWith: { email: true } } },
    });
    cognitoUserPoolsTokenProvider.setKeyValueStorage(new MemoryStorage());
    await signIn({ username: desktop.email, password: PASSWORD });
    const { idToken } = (await fetchAuthSession()).tokens;
    desktop.token = idToken.toString();
    desktop.sub = idToken.payload.sub;
  }
}

const TABLES = { documents: 'documents', maintenance: 'maintenance_records', service_logs: 'service_logs', engine_hours: 'engine_hours_readings' };

// Whether the database holds every record each desktop pushed, once, in its
// last version, and nothing else of theirs (drafts the cloud made from their
// manuals aside).
function checkRecords(fleet, desktops) {
  const bySub = new Map(desktops.map((d) => [d.sub, d]));
  let lost = 0;
  let extra = 0;
  let stale = 0;
  let expected = 0;
  for (const [kind, table] of Object.entries(TABLES)) {
    const column = { documents: 'filename', maintenance: 'summary', service_logs: 'details', engine_hours: 'hours' }[kind];
    const rows = fleet.query(`SELECT user_sub, sync_id, ${column} FROM ${table}${kind === 'maintenance' ? " WHERE status <> 'draft'" : ''}`);
    const found = new Map();
    for (const line of rows ? rows.split('\n') : []) {
      const [sub, syncId, value] = line.split('|');
      const key = `${sub}/${syncId}`;
      if (found.has(key)) extra += 1;
      found.set(key, value);
    }
    for (const desktop of desktops) {
      for (const record of desktop.records.values()) {
        if (record.kind !== kind) continue;
        expected += 1;
        const key = `${desktop.sub}/${record.sync_id}`;
        if (!found.has(key)) {
          lost += 1;
          continue;
        }
        if (String(found.get(key)) !== String(record.data[column])) stale += 1;
        found.delete(key);
      }
    }
    for (const key of found.keys()) if (bySub.has(key.split('/')[0])) extra += 1;
  }
  return { expected, lost, extra, stale };
}

function databaseBytes(fleet) {
  return Number(fleet.query('SELECT pg_database_size(current_database())'));
}

async function measure(postgres, instances) {
  const fleet = await startFleet({ instances, postgres });
  try {
    const emptyBytes = databaseBytes(fleet);
    const desktops = Array.from({ length: DESKTOPS }, (_, i) => new Desktop(i, `vessel${i}@fleet.example`));
    await signInAll(fleet, desktops);
    const first = await wave(fleet.baseUrl, desktops);
    // The cloud reads the manuals in the background: the later runs are
    // measured once it is done (and the size counts their index).
    const reading = performance.now();
    for (const desktop of desktops) {
      for (let i = 0; i < 600; i += 1) {
        const listed = await cloudCall(fleet.baseUrl, desktop.token, 'GET', '/documents/');
        if (listed.every((d) => d.text_status !== 'pending' && d.text_status !== 'indexing')) break;
        await sleep(200);
      }
    }
    first.readSeconds = (performance.now() - reading) / 1000;
    const later = { times: [], failures: [], seconds: 0 };
    for (let round = 0; round < ROUNDS; round += 1) {
      for (const desktop of desktops) desktop.workADay(round);
      const result = await wave(fleet.baseUrl, desktops);
      later.times.push(...result.times);
      later.failures.push(...result.failures);
      later.seconds += result.seconds;
    }
    let check;
    try {
      check = checkRecords(fleet, desktops);
    } catch (error) {
      check = { error: error.message.split('\n')[0] };
    }
    const bytes = databaseBytes(fleet);
    return {
      instances,
      first,
      later,
      check,
      refused: desktops.flatMap((d) => d.refused),
      conflicts: desktops.reduce((sum, d) => sum + d.conflicts, 0),
      perVessel: (bytes - emptyBytes) / DESKTOPS,
      bytes,
      emptyBytes,
    };
  } finally {
    await fleet.stop();
  }
}

function report(result) {
  const line = (name, run) => `${name}: ${(run.times.length / run.seconds).toFixed(1)} runs/s, p95 ${percentile(run.times, 0.95).toFixed(0)} ms`
    + ` (${run.times.length} runs${run.failures.length ? `, ${run.failures.length} failed: ${run.failures[0]}` : ''})`;
  const who = `${result.instances} instance${result.instances === 1 ? '' : 's'}`;
  console.log(`${who}: ${line('first sync (whole library)', result.first)}; the manuals all read ${result.first.readSeconds.toFixed(1)} s after it`);
  console.log(`${who}: ${line('later runs (a day\'s records)', result.later)}`);
  const { check } = result;
  const verdict = check.error ? `could not be checked (${check.error})`
    : `${check.expected} records pushed: ${check.lost} lost, ${check.extra} duplicated or unexpected, ${check.stale} not in their last version`;
  console.log(`${who}: ${verdict}; ${result.conflicts} conflicts, ${result.refused.length} refused${result.refused.length ? ` (${result.refused[0]})` : ''}`);
  console.log(`${who}: database ${(result.perVessel / 1024).toFixed(0)} KB per vessel (${(result.bytes / 1048576).toFixed(1)} MB in all, ${(result.emptyBytes / 1048576).toFixed(1)} MB of it the empty schema)`);
}

const postgres = await startPostgres();
try {
  console.log(`fleet-sync: ${DESKTOPS} desktops (${DOCUMENTS} manuals, 4 jobs, 4 logs, an hour reading each; then ${ROUNDS} days of a log, a reading and an edited job), ${CONCURRENCY} syncing at once`);
  const attempt = async (instances) => {
    try {
      const result = await measure(postgres, instances);
      report(result);
      return result;
    } catch (error) {
      console.log(`${instances} instance${instances === 1 ? '' : 's'}: failed: ${error.message.split('\n')[0]}`);
      return null;
    }
  };
  const one = await attempt(1);
  const two = await attempt(2);
  const ratio = (a, b) => (a.times.length / a.seconds) / (b.times.length / b.seconds);
  if (one && two) console.log(`two instances / one: runs per second ${ratio(two.first, one.first).toFixed(2)} (first sync), ${ratio(two.later, one.later).toFixed(2)} (later runs); p95 ${(percentile(two.later.times, 0.95) / percentile(one.later.times, 0.95)).toFixed(2)} (later runs). Both on this machine's 2 cores with PostgreSQL and the balancer, measured in this run.`);
} finally {
  await postgres.stop();
}
