// Text recognition of a scanned manual beside the `tesseract` command on the
// same page images, in one run: words read in order (the longest common run
// of words against what the typed pages say, over all their words) and the
// time from upload until the whole scan is searchable, against the command
// reading the pages one after another (the faster of its default threads and
// one thread). The scan
// (keelory-scan-corpus: prose, a ruled service table with a shaded head, a
// troubleshooting table and numbered steps, at 200 dpi with a slight skew,
// specks and JPEG loss) holds each page image as the very JPEG the command
// reads. Prints figures only.
//
//   node bench/ocr-bench.mjs [--pages N] [--dpi N]
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { serverBinary, startServer } from '../server/keelory-api.mjs';
import { signedInClient } from '../answers/documents.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const PAGES = arg('--pages', 4);
const DPI = arg('--dpi', 200);

const buildDir = process.env.KEELORY_BUILD_DIR ?? path.resolve('..', 'build');
process.env.KEELORY_BUILD_DIR = buildDir;
const corpusTool = path.join(buildDir, 'server', 'src', 'docs', 'keelory-scan-corpus');
if (!existsSync(serverBinary()) || !existsSync(corpusTool)) {
  console.log(`ocr: skipped (no keelory-api or keelory-scan-corpus in ${buildDir})`);
  process.exit(0);
}
if (spawnSync('tesseract', ['--version']).status !== 0) {
  console.log('ocr: skipped (the tesseract command is not installed)');
  process.exit(0);
}

const words = (text) => text.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, ' ').trim().split(' ').filter(Boolean);

/** Length of the longest common subsequence of two word lists. */
function inOrder(reference, read) {
  let previous = new Array(read.length + 1).fill(0);
  for (const word of reference) {
    const current = [0];
    for (let j = 0; j < read.length; j += 1) {
      current.push(word === read[j] ? previous[j] + 1 : Math.max(previous[j + 1], current[j]));
    }
    previous = current;
  }
  return previous[read.length];
}

function score(references, texts) {
  let total = 0;
  let found = 0;
  references.forEach((reference, i) => {
    const expected = words(reference);
    total += expected.length;
    found += inOrder(expected, words(texts[i] ?? ''));
  });
  return (100 * found) / total;
}

const scratch = mkdtempSync(path.join(tmpdir(), 'keelory-ocr-bench-'));
try {
  const made = spawnSync(corpusTool, [scratch, String(PAGES), String(DPI)], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`keelory-scan-corpus failed: ${made.stderr}`);
  const pageNumbers = Array.from({ length: PAGES }, (_, i) => i + 1);
  const references = pageNumbers.map((n) => readFileSync(path.join(scratch, `page-${n}.txt`), 'utf8'));

  // The command, page after page, on the images the PDF holds: as installed
  // (its OpenMP threads on), and on one thread, which on two busy cores is
  // often faster. The faster of the two is the reference.
  const runCommand = (env) => {
    const started = performance.now();
    const texts = pageNumbers.map((n) => {
      const run = spawnSync('tesseract', [path.join(scratch, `page-${n}.jpg`), 'stdout'], { encoding: 'utf8', maxBuffer: 1 << 24, env: { ...process.env, ...env } });
      if (run.status !== 0) throw new Error(`tesseract failed on page ${n}: ${run.stderr}`);
      return run.stdout;
    });
    return { texts, seconds: (performance.now() - started) / 1000 };
  };
  const asInstalled = runCommand({});
  const oneThread = runCommand({ OMP_THREAD_LIMIT: '1' });
  const commandTexts = asInstalled.texts;
  const commandSeconds = Math.min(asInstalled.seconds, oneThread.seconds);

  const server = await startServer({ env: { KEELORY_LLM_URL: '' } });
  try {
    const client = await signedInClient(server, 'ocr-bench@example.com', 'Bench password 42');
    const pdf = readFileSync(path.join(scratch, 'scan.pdf'));
    const started = performance.now();
    const upload = await client.upload('scanned-manual.pdf', pdf, 'Engines', 'application/pdf');
    if (upload.status !== 200) throw new Error(`upload failed: ${JSON.stringify(upload.body)}`);
    // The first page searchable: some of its text in the index.
    let firstSeconds = null;
    let record;
    for (;;) {
      const listed = await client.request('GET', '/documents/');
      record = listed.body.find((d) => d.id === upload.body.id);
      if (firstSeconds === null) {
        const text = await client.request('GET', `/documents/${upload.body.id}/text`);
        if (text.status === 200 && text.body.pages.length > 0) firstSeconds = (performance.now() - started) / 1000;
      }
      if (record.text_status !== 'pending' && record.text_status !== 'indexing') break;
      await new Promise((resolve) => { setTimeout(resolve, 50); });
    }
    const serverSeconds = (performance.now() - started) / 1000;
    if (firstSeconds === null) firstSeconds = serverSeconds;
    const text = await client.request('GET', `/documents/${upload.body.id}/text`);
    const byPage = new Map(text.body.pages.map((p) => [p.page, p.text]));
    const serverTexts = pageNumbers.map((n) => byPage.get(n) ?? '');

    const serverScore = score(references, serverTexts);
    const commandScore = score(references, commandTexts);
    console.log(`corpus: ${PAGES} scanned pages at ${DPI} dpi (skew, specks, JPEG loss); read ${record.text_status}, OCR pages ${record.ocr_pages?.length ?? 0}`);
    console.log(`words read in order: ${serverScore.toFixed(1)} % (reference: tesseract command ${commandScore.toFixed(1)} %; ${(serverScore - commandScore).toFixed(1)} points)`);
    console.log(`upload to searchable: ${serverSeconds.toFixed(2)} s, first page ${firstSeconds.toFixed(2)} s (reference: tesseract command ${commandSeconds.toFixed(2)} s, page after page, the faster of ${asInstalled.seconds.toFixed(2)} s as installed and ${oneThread.seconds.toFixed(2)} s on one thread; ratio ${(serverSeconds / commandSeconds).toFixed(2)})`);
  } finally {
    await server.stop();
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
