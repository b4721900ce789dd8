// Soak run of keelory-api through HTTP: several clients, each its own user,
// mix uploads (manuals and invoices), questions, maintenance entries and
// deletions for a while; the server's memory is sampled throughout. Reports
// the requests made, every unexpected answer, the memory growth and whether
// every stored document's text was read in the end. Asserts nothing.
//   node bench/soak-bench.mjs [--seconds N] [--clients N]
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';
import { parseArgs } from 'node:util';
import { makePdf, signedInClient } from '../answers/documents.mjs';
import { startServer } from '../server/keelory-api.mjs';

const { values } = parseArgs({
  options: {
    seconds: { type: 'string', default: '600' },
    clients: { type: 'string', default: '8' },
  },
});
const SECONDS = Number(values.seconds);
const CLIENTS = Number(values.clients);
if (!(SECONDS > 0) || !(CLIENTS > 0)) throw new Error('--seconds and --clients take positive numbers');

const SYSTEMS = ['Engines', 'Electrics', 'HVAC', 'Navigation', 'Plumbing'];
const QUESTIONS = [
  'How often should the raw-water impeller be replaced?',
  'What oil does the engine take?',
  'When was the impeller last changed?',
  'Why does the bilge pump run on?',
];

/** A small manual with a service interval, so that its upload drafts a task. */
function manual(n) {
  return makePdf([
    [`Soak manual ${n}`, 'Read this manual before operating the equipment.'],
    ['Raw-Water Cooling', `Replace the raw-water impeller every ${100 + (n % 5) * 50} hours or annually,`,
      'whichever comes first.', 'Check the strainer before each passage.'],
    ['Bilge', 'If the bilge pump runs on, check the float switch for debris.'],
  ]);
}

const INVOICE = [
  'Solent Marine Services', 'Invoice number: INV-1042', 'Invoice date: 03/04/2026',
  'Raw-water impeller replaced, 1 x impeller kit', 'Subtotal: 343.75', 'VAT 20%: 68.75', 'Total: 412.50',
].join('\n');

/** Resident memory of a process in MB, from /proc. */
function residentMb(pid) {
  const match = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return match ? Number(match[1]) / 1024 : NaN;
}

async function uploadInvoice(server, token, n) {
  const form = new FormData();
  form.append('file', new Blob([INVOICE], { type: 'text/plain' }), `invoice-${n}.txt`);
  const response = await fetch(`${server.baseUrl}/maintenance/upload`, {
    method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form,
  });
  return { status: response.status, body: await response.json() };
}

/** One client's loop: a weighted mix of what users do, until `until`. */
async function runClient(server, client, index, until, tally) {
  const mine = [];
  let n = 0;
  const pick = () => {
    const roll = Math.random();
    if (roll < 0.25) return 'upload';
    if (roll < 0.35) return 'invoice';
    if (roll < 0.6) return 'chat';
    if (roll < 0.8) return 'maintenance';
    if (roll < 0.9) return 'delete';
    return 'list';
  };
  const check = (kind, result, alsoFine = []) => {
    tally.count[kind] = (tally.count[kind] ?? 0) + 1;
    if (alsoFine.includes(result.status)) tally.retry += 1;
    else if (result.status < 200 || result.status > 299) {
      tally.errors.push(`${kind}: ${result.status} ${JSON.stringify(result.body).slice(0, 200)}`);
    }
    return result;
  };
  while (performance.now() < until) {
    const kind = pick();
    n += 1;
    try {
      if (kind === 'upload') {
        const r = check(kind, await client.upload(`manual-${index}-${n}.pdf`, manual(n), SYSTEMS[n % SYSTEMS.length], 'application/pdf'));
        if (r.status < 300) mine.push(r.body.id);
      } else if (kind === 'invoice') {
        // 503: several invoices are read already; the client is told to retry.
        check(kind, await uploadInvoice(server, client.token, `${index}-${n}`), [503]);
      } else if (kind === 'chat') {
        check(kind, await client.request('POST', '/chat/', {
          message: QUESTIONS[n % QUESTIONS.length], system_tag: null, mode: 'offline', session_id: null,
        }));
      } else if (kind === 'maintenance') {
        const added = check(kind, await client.request('POST', '/maintenance/add', {
          task: 'Replace impeller', interval: 'Every 200 hours', equipment: 'Engines', status: 'completed',
          summary: 'Impeller replaced during the soak.', technician: 'Soak', cost: 12.5,
        }));
        if (added.status < 300 && n % 2 === 0) {
          check('maintenance delete', await client.request('DELETE', `/maintenance/${added.body.id}`));
        }
      } else if (kind === 'delete') {
        // Often one that was just uploaded, so still being read.
        const id = mine.length > 0 ? mine.splice(Math.floor(Math.random() * mine.length), 1)[0] : null;
        if (id !== null) check(kind, await client.request('DELETE', `/documents/${id}`));
      } else {
        check(kind, await client.request('GET', '/documents/'));
      }
    } catch (failure) {
      tally.errors.push(`${kind}: ${failure.message}`);
    }
  }
  return mine;
}

async function main() {
  const server = await startServer();
  try {
    const clients = [];
    for (let i = 0; i < CLIENTS; i += 1) {
      clients.push(await signedInClient(server, `soak-${i}@example.com`, `Soak password ${i}!`));
    }
    const samples = [];
    const started = performance.now();
    const until = started + SECONDS * 1000;
    const sampler = (async () => {
      while (performance.now() < until) {
        samples.push({ at: (performance.now() - started) / 1000, mb: residentMb(server.pid) });
        await sleep(1000);
      }
    })();
    const tally = { count: {}, errors: [], retry: 0 };
    const kept = await Promise.all(clients.map((client, i) => runClient(server, client, i, until, tally)));
    await sampler;

    // Every document that stayed must be read in the end: none left pending.
    const unread = [];
    for (const [i, client] of clients.entries()) {
      for (const id of kept[i]) {
        const record = await client.waitUntilRead(id).catch(() => null);
        if (record && !['complete', 'partial', 'unreadable'].includes(record.text_status)) unread.push(id);
      }
    }
    const settledMb = residentMb(server.pid);

    // Memory after the first tenth (caches warm) against the end.
    const warm = samples.find((s) => s.at >= SECONDS / 10) ?? samples[0];
    const peak = Math.max(...samples.map((s) => s.mb));
    const last = samples[samples.length - 1];
    const requests = Object.values(tally.count).reduce((a, b) => a + b, 0);
    console.log(`soak: ${CLIENTS} clients for ${SECONDS} s, ${requests} requests`);
    console.log(`  by kind: ${Object.entries(tally.count).map(([k, v]) => `${k} ${v}`).join(', ')}`);
    console.log(`  errors: ${tally.errors.length} (and ${tally.retry} invoice uploads told to try again: 503)`);
    for (const error of tally.errors.slice(0, 10)) console.log(`    ${error}`);
    console.log(`  documents kept: ${kept.flat().length}, not read in the end: ${unread.length}`);
    console.log(`  keelory-api memory (RSS): ${warm.mb.toFixed(1)} MB at ${warm.at.toFixed(0)} s, ` +
      `${last.mb.toFixed(1)} MB at the end (growth ${(last.mb - warm.mb).toFixed(1)} MB), ` +
      `peak ${peak.toFixed(1)} MB, ${settledMb.toFixed(1)} MB once everything was read`);
    if (tally.errors.length > 0 || unread.length > 0) process.exitCode = 1;
  } finally {
    await server.stop();
  }
}

await main();
