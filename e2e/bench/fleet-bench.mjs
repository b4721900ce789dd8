// Retrieval at fleet scale: a fleet operator's library of synthetic manuals
// (50,000 pages by default, two or more chunks a page) uploaded through HTTP
// into a real keelory-api, then measured: ingestion rate beside pdftotext on
// the same PDFs, index size, top-10 retrieval p95 (in process, by
// keelory-retrieval-bench), offline answer p95 over HTTP, and how long one
// small manual's upload waits while the library is being indexed. Prints
// figures only; nothing is asserted.
//
//   node bench/fleet-bench.mjs [--pages N] [--questions N] [--keep DIR]
//
// --keep DIR keeps the server's folder (its database) in DIR for a closer look.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { serverBinary, startServer } from '../server/keelory-api.mjs';
import { makePdf, signedInClient } from '../answers/documents.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const TOTAL_PAGES = arg('--pages', 50000);
const QUESTIONS = arg('--questions', 300);
const PAGES_PER_MANUAL = 200;
const UPLOADS_IN_FLIGHT = 4;
const keepIndex = process.argv.indexOf('--keep');
const KEEP = keepIndex > 0 ? path.resolve(process.argv[keepIndex + 1]) : null;

// Deterministic pseudo-random numbers: every run indexes the same corpus.
let seed = 7;
const rand = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
const pick = (list) => list[rand(list.length)];

const SYSTEMS = ['Engines', 'Electrics', 'HVAC', 'Navigation', 'Plumbing'];
const PARTS = ['raw-water impeller', 'fuel filter', 'oil filter', 'alternator belt', 'injector',
  'heat exchanger', 'thermostat', 'battery terminal', 'shore power inlet', 'inverter fuse',
  'bilge switch', 'condenser coil', 'blower motor', 'autopilot drive', 'radar scanner',
  'depth transducer', 'bilge pump', 'freshwater pump', 'holding tank vent', 'watermaker prefilter',
  'seacock', 'windlass solenoid', 'anchor chain', 'stern gland', 'propeller shaft'];
const INTERVALS = ['every 50 hours', 'every 100 hours', 'every 250 hours', 'every 500 hours', 'annually', 'every 6 months'];
const ACTIONS = ['inspect', 'replace', 'clean', 'lubricate', 'tighten', 'test'];

function manualPages(model, count) {
  const pages = [];
  for (let p = 1; p <= count; p += 1) {
    const part = pick(PARTS);
    const lines = [`${model} service manual, section ${p}: ${part}`];
    for (let s = 0; s < 24; s += 1) {
      const other = pick(PARTS);
      const choice = rand(4);
      if (choice === 0) lines.push(`${pick(ACTIONS)[0].toUpperCase()}${pick(ACTIONS).slice(1)} the ${other} ${pick(INTERVALS)} or when alarm ${model}-${p}-${s} shows on the panel.`);
      else if (choice === 1) lines.push(`A worn ${other} is a common cause of reduced output on unit ${model} ${p}.${s}, check it first.`);
      else if (choice === 2) lines.push(`${s + 1}. Remove the ${other} cover and check seal number ${p * 100 + s} for cracks and wear.`);
      else lines.push(`WARNING: Isolate the circuit before working on the ${other}; see reference ${model}-${p}-${s}.`);
    }
    pages.push(lines);
  }
  return pages;
}

// CPU seconds (user and system, in clock ticks of 1/100 s) a process has
// used with its waited-for children, or its children alone. Beside the
// wall-clock rates they give a ratio that the other work of a shared machine
// moves less.
const procTimes = (pid) =>
  readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ').slice(11, 15).map(Number);
const cpuSeconds = (pid) => procTimes(pid).reduce((sum, ticks) => sum + ticks, 0) / 100;
const childrenCpuSeconds = (pid) => (procTimes(pid)[2] + procTimes(pid)[3]) / 100;

const percentile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const databaseBytes = (dataDir) => readdirSync(dataDir).filter((f) => f.startsWith('keelory.db'))
  .reduce((sum, f) => sum + statSync(path.join(dataDir, f)).size, 0);

const buildDir = process.env.KEELORY_BUILD_DIR ?? path.resolve('..', 'build');
process.env.KEELORY_BUILD_DIR = buildDir;
const retrievalBench = path.join(buildDir, 'keelory-api', 'keelory-retrieval-bench');
if (!existsSync(serverBinary())) throw new Error(`no keelory-api in ${buildDir}`);

// The corpus, written out once so that pdftotext reads the very same files.
const scratch = mkdtempSync(path.join(tmpdir(), 'keelory-fleet-'));
const manuals = [];
for (let m = 0; m * PAGES_PER_MANUAL < TOTAL_PAGES; m += 1) {
  const pages = Math.min(PAGES_PER_MANUAL, TOTAL_PAGES - m * PAGES_PER_MANUAL);
  const file = path.join(scratch, `fleet-${m + 1}.pdf`);
  writeFileSync(file, makePdf(manualPages(`FX${m + 1}`, pages)));
  manuals.push({ name: `fleet-${m + 1}.pdf`, file, pages, system: SYSTEMS[m % SYSTEMS.length] });
}
const pages = manuals.reduce((sum, m) => sum + m.pages, 0);

// pdftotext's output is also the index size's limit: the text itself.
const pdftotextStart = performance.now();
const pdftotextCpuStart = childrenCpuSeconds(process.pid);
for (const manual of manuals) {
  const run = spawnSync('pdftotext', ['-q', manual.file, `${manual.file}.txt`]);
  if (run.status !== 0) throw new Error(`pdftotext failed on ${manual.file}`);
}
const pdftotextSeconds = (performance.now() - pdftotextStart) / 1000;
// Its runs are this process's children, waited for by spawnSync.
const pdftotextCpu = childrenCpuSeconds(process.pid) - pdftotextCpuStart;
const textBytes = manuals.reduce((sum, m) => sum + statSync(`${m.file}.txt`).size, 0);

if (KEEP) { rmSync(KEEP, { recursive: true, force: true }); mkdirSync(KEEP, { recursive: true }); }
const server = await startServer({ env: { KEELORY_LLM_URL: '' }, ...(KEEP ? { root: KEEP } : {}) });
try {
  const client = await signedInClient(server, 'fleet@example.com', 'Fleet password 42');
  const dbBefore = databaseBytes(server.dataDir);

  // One small manual uploaded while the library is being indexed: how long
  // its upload takes, and until a question finds it.
  const smallManual = makePdf([['Davit winch', 'Grease the davit winch pawl every 3 months with marine grease.']]);
  let small = null;
  const uploadSmallDuringIndexing = async () => {
    const t0 = performance.now();
    const r = await client.upload('davit-winch.pdf', smallManual, 'Navigation', 'application/pdf');
    const answered = performance.now() - t0;
    for (;;) {
      const q = await client.request('POST', '/chat/', { message: 'How often should the davit winch pawl be greased?', system_tag: null, mode: 'offline', session_id: null });
      if (q.body?.references?.some((ref) => ref.source_name === 'davit-winch.pdf')) break;
      if (performance.now() - t0 > 600_000) break;
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    small = { status: r.status, answeredMs: answered, searchableMs: performance.now() - t0 };
  };

  const started = performance.now();
  const serverCpuStart = cpuSeconds(server.pid);
  let next = 0;
  let smallStarted = null;
  const worker = async () => {
    while (next < manuals.length) {
      const manual = manuals[next++];
      if (!smallStarted && next > manuals.length / 2) smallStarted = uploadSmallDuringIndexing();
      const r = await client.upload(manual.name, readFileSync(manual.file), manual.system, 'application/pdf');
      if (r.status !== 200) throw new Error(`upload failed: ${r.status} ${JSON.stringify(r.body)}`);
    }
  };
  await Promise.all(Array.from({ length: UPLOADS_IN_FLIGHT }, worker));
  // Uploads may be answered before their text is in: wait until every
  // document reports its text status.
  for (;;) {
    const list = await client.request('GET', '/documents/');
    const pending = list.body.filter((d) => !d.text_status || d.text_status === 'pending' || d.text_status === 'indexing');
    if (pending.length === 0) break;
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  const ingestSeconds = (performance.now() - started) / 1000;
  // The server with the extraction workers it has waited for.
  const ingestCpu = cpuSeconds(server.pid) - serverCpuStart;
  await smallStarted;
  const indexBytes = databaseBytes(server.dataDir) - dbBefore;

  const questions = [];
  for (let q = 0; q < QUESTIONS; q += 1) {
    const part = pick(PARTS);
    questions.push(pick([`How often should the ${part} be replaced?`, `Why is the ${part} worn?`,
      `How do I check the ${part}?`, `what do i do before working on the ${part}`, `${part} alarm`]));
  }
  const latencies = [];
  let cited = 0;
  for (const question of questions) {
    const t0 = performance.now();
    const r = await client.request('POST', '/chat/', { message: question, system_tag: null, mode: 'offline', session_id: null });
    latencies.push(performance.now() - t0);
    if (r.status !== 200) throw new Error(`chat failed for "${question}": ${JSON.stringify(r.body)}\n${server.log().split('\n').slice(-5).join('\n')}`);
    if (r.body.references.length > 0) cited += 1;
  }
  latencies.sort((a, b) => a - b);

  const dbFile = path.join(server.dataDir, 'keelory.db');
  const count = spawnSync('sqlite3', [dbFile, 'SELECT count(*) FROM search_chunks; SELECT user_sub FROM documents LIMIT 1;'], { encoding: 'utf8' });
  const [chunks, userSub] = count.stdout.trim().split('\n');
  let retrieval = 'not measured (keelory-retrieval-bench is not built)';
  if (existsSync(retrievalBench)) {
    const run = spawnSync(retrievalBench, [server.dataDir, userSub], { input: questions.join('\n'), encoding: 'utf8' });
    const [n, p50, p95] = run.stdout.trim().split(' ');
    retrieval = run.status === 0 ? `p50 ${p50} ms, p95 ${p95} ms over ${n} questions` : `failed: ${run.stderr.trim()}`;
  }

  // Where the bytes are: each table and index of the database (with the
  // full-text index's shadow tables apart), largest first.
  const tables = spawnSync('sqlite3', [dbFile, "SELECT name, sum(pgsize) FROM dbstat GROUP BY name ORDER BY 2 DESC LIMIT 8;"], { encoding: 'utf8' });
  const breakdown = tables.status === 0
    ? tables.stdout.trim().split('\n').map((line) => { const [name, bytes] = line.split('|'); return `${name} ${(Number(bytes) / pages).toFixed(0)} B`; }).join(', ')
    : `not measured (${tables.stderr.trim()})`;

  const rate = pages / ingestSeconds;
  const pdftotextRate = pages / pdftotextSeconds;
  console.log(`fleet corpus: ${manuals.length} manuals, ${pages} pages, ${chunks} chunks (PDF)`);
  console.log(`ingestion: ${rate.toFixed(0)} pages/s through POST /documents/upload (${ingestSeconds.toFixed(1)} s); pdftotext on the same PDFs ${pdftotextRate.toFixed(0)} pages/s; ratio ${(rate / pdftotextRate).toFixed(2)}`);
  console.log(`ingestion CPU: ${(ingestCpu / pages * 1000).toFixed(2)} ms a page (the server and its extraction workers, ${ingestCpu.toFixed(1)} s); pdftotext ${(pdftotextCpu / pages * 1000).toFixed(2)} ms a page; ratio ${(pdftotextCpu / ingestCpu).toFixed(2)} (x2 cores: ${(2 * pdftotextCpu / ingestCpu).toFixed(2)})`);
  console.log(`index size: ${(indexBytes / 1048576).toFixed(0)} MB (${(indexBytes / pages / 1024).toFixed(1)} KB per page; goal <= 4 KB); the text itself (pdftotext) ${(textBytes / pages / 1024).toFixed(1)} KB per page, ratio ${(indexBytes / textBytes).toFixed(2)}; per page: ${breakdown}`);
  console.log(`top-10 retrieval (in process): ${retrieval} (goal: p95 <= 50 ms)`);
  console.log(`POST /chat/ offline: p50 ${percentile(latencies, 0.5).toFixed(1)} ms, p95 ${percentile(latencies, 0.95).toFixed(1)} ms over ${QUESTIONS} questions, ${cited} with citations (goal: p95 <= 150 ms)`);
  if (small) console.log(`one manual uploaded while the library was indexed: status ${small.status}, answered in ${small.answeredMs.toFixed(0)} ms, found by a question after ${(small.searchableMs / 1000).toFixed(1)} s`);
} finally {
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
}
