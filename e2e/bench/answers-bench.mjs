// Benchmark of document ingestion and offline answers through HTTP against a
// real keelory-api: generates synthetic manuals, uploads them, then asks
// questions. Prints figures only; nothing is asserted.
//
//   node bench/answers-bench.mjs [--pages N] [--questions N]
import { existsSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { serverBinary, startServer } from '../server/keelory-api.mjs';
import { makePdf, signedInClient } from '../answers/documents.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const TOTAL_PAGES = arg('--pages', 2000);
const QUESTIONS = arg('--questions', 200);
const PAGES_PER_MANUAL = 100;

const SYSTEMS = {
  Engines: ['raw-water impeller', 'fuel filter', 'oil filter', 'alternator belt', 'injector', 'heat exchanger', 'thermostat', 'turbocharger'],
  Electrics: ['battery terminal', 'shore power inlet', 'inverter fuse', 'bilge switch', 'charge controller', 'bus bar'],
  HVAC: ['condenser coil', 'seawater pump strainer', 'refrigerant line', 'blower motor', 'air filter'],
  Navigation: ['chartplotter antenna', 'autopilot drive', 'radar scanner', 'depth transducer', 'AIS splitter'],
  Plumbing: ['bilge pump', 'freshwater pump', 'holding tank vent', 'watermaker prefilter', 'seacock'],
};
const INTERVALS = ['every 50 hours', 'every 100 hours', 'every 250 hours', 'every 500 hours', 'annually', 'every 6 months', 'monthly'];
const ACTIONS = ['inspect', 'replace', 'clean', 'lubricate', 'tighten', 'test'];

// Deterministic pseudo-random numbers, so every run indexes the same corpus.
let seed = 42;
const rand = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
const pick = (list) => list[rand(list.length)];

function manualPages(system, model, count) {
  const parts = SYSTEMS[system];
  const pages = [];
  for (let p = 1; p <= count; p += 1) {
    const part = pick(parts);
    const lines = [`${model} ${system} manual - section ${p}: ${part}`];
    for (let s = 0; s < 22; s += 1) {
      const other = pick(parts);
      const action = pick(ACTIONS);
      const choice = rand(4);
      if (choice === 0) lines.push(`${action[0].toUpperCase()}${action.slice(1)} the ${other} ${pick(INTERVALS)} or when the ${model} alarm ${p}-${s} shows.`);
      else if (choice === 1) lines.push(`A worn ${other} is a common cause of reduced output on the ${model} unit ${p}.${s}.`);
      else if (choice === 2) lines.push(`${s + 1}. Remove the ${other} cover and check the seal number ${p * 100 + s} for cracks.`);
      else lines.push(`WARNING: Isolate the ${system.toLowerCase()} circuit before working on the ${other}, reference ${model}-${p}-${s}.`);
    }
    pages.push(lines);
  }
  return pages;
}

function databaseBytes(dataDir) {
  return readdirSync(dataDir).filter((f) => f.startsWith('keelory.db'))
    .reduce((sum, f) => sum + statSync(path.join(dataDir, f)).size, 0);
}

const percentile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

const buildDir = process.env.KEELORY_BUILD_DIR ?? path.resolve('..', 'build');
process.env.KEELORY_BUILD_DIR = buildDir;
if (!existsSync(serverBinary())) throw new Error(`no keelory-api in ${buildDir}`);
const server = await startServer({ env: { KEELORY_LLM_URL: '' } });
try {
  const client = await signedInClient(server, 'bench@example.com', 'Bench password 42');
  const systems = Object.keys(SYSTEMS);
  const manuals = [];
  for (let m = 0; m * PAGES_PER_MANUAL < TOTAL_PAGES; m += 1) {
    const system = systems[m % systems.length];
    const pages = Math.min(PAGES_PER_MANUAL, TOTAL_PAGES - m * PAGES_PER_MANUAL);
    manuals.push({ name: `manual-${m + 1}.pdf`, system, bytes: makePdf(manualPages(system, `KX${m + 1}`, pages)), pages });
  }
  const dbBefore = databaseBytes(server.dataDir);
  const started = performance.now();
  const ids = [];
  for (const manual of manuals) {
    const r = await client.upload(manual.name, manual.bytes, manual.system, 'application/pdf');
    if (r.status !== 200) throw new Error(`upload failed: ${JSON.stringify(r.body)}`);
    ids.push(r.body.id);
  }
  // Uploads are answered before their text is read: ingestion ends when the
  // last one is in the index.
  for (const id of ids) await client.waitUntilRead(id);
  const ingestSeconds = (performance.now() - started) / 1000;
  const indexBytes = databaseBytes(server.dataDir) - dbBefore;

  const latencies = [];
  let cited = 0;
  for (let q = 0; q < QUESTIONS; q += 1) {
    const system = pick(systems);
    const part = pick(SYSTEMS[system]);
    const question = pick([`How often should the ${part} be replaced?`, `Why is the ${part} worn?`,
      `How do I check the ${part}?`, `What should I do before working on the ${part}?`]);
    const t0 = performance.now();
    const r = await client.request('POST', '/chat/', {
      message: question, system_tag: q % 2 ? system : null, mode: 'offline', session_id: null,
    });
    latencies.push(performance.now() - t0);
    if (r.status !== 200) throw new Error(`chat failed: ${JSON.stringify(r.body)}`);
    if (r.body.references.length > 0) cited += 1;
  }
  latencies.sort((a, b) => a - b);
  const pages = manuals.reduce((sum, m) => sum + m.pages, 0);
  console.log(`corpus: ${manuals.length} manuals, ${pages} pages (PDF)`);
  console.log(`ingestion: ${(pages / ingestSeconds).toFixed(1)} pages/s (${ingestSeconds.toFixed(1)} s from the first POST /documents/upload until every text was read)`);
  console.log(`index size: ${(indexBytes / 1048576).toFixed(1)} MB (database growth, ${(indexBytes / pages / 1024).toFixed(1)} KB per page)`);
  console.log(`POST /chat/ offline: p50 ${percentile(latencies, 0.5).toFixed(1)} ms, p95 ${percentile(latencies, 0.95).toFixed(1)} ms over ${QUESTIONS} questions (${cited} answered with citations)`);
} finally {
  await server.stop();
}
