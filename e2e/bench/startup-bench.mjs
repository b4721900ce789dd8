// The host's start-up beside its floor (reference/floor-webkit.c: a bare
// WebKitGTK window) and Chromium in app mode showing the same built UI,
// measured alternately under one Xvfb by reference/startup-bench: first
// frame, settled frame, process-tree memory at 10 s. Prints figures only.
//
//   node bench/startup-bench.mjs [--runs N]
import { spawnSync } from 'node:child_process';
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const RUNS = arg('--runs', 3);
const reference = path.resolve(import.meta.dirname, 'reference');
const buildDir = process.env.KEELORY_BUILD_DIR ?? path.resolve('..', 'build');
const host = path.join(buildDir, 'keelory-ai-desktop');
const dist = path.resolve('..', 'product-web', 'dist');

const missing = ['Xvfb', 'import', 'gcc', 'pkg-config'].filter((tool) => spawnSync('which', [tool]).status !== 0);
if (missing.length > 0 || !existsSync(host)) {
  console.log(`startup: skipped (${missing.length ? `missing ${missing.join(', ')}` : `no host in ${buildDir}`})`);
  process.exit(0);
}
const scratch = mkdtempSync(path.join(tmpdir(), 'keelory-startup-bench-'));
const floor = path.join(scratch, 'floor-webkit');
const cflags = spawnSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1'], { encoding: 'utf8' }).stdout.trim().split(/\s+/);
const compiled = spawnSync('gcc', ['-O2', '-o', floor, path.join(reference, 'floor-webkit.c'), ...cflags], { encoding: 'utf8' });
if (compiled.status !== 0) throw new Error(`floor-webkit did not build:\n${compiled.stderr}`);

// The built UI for Chromium, as a static site (every unknown path gets the entry page).
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.woff': 'font/woff', '.png': 'image/png' };
const site = createServer((request, response) => {
  const wanted = path.join(dist, decodeURIComponent(new URL(request.url, 'http://x').pathname));
  const file = wanted.startsWith(dist) && existsSync(wanted) && statSync(wanted).isFile() ? wanted : path.join(dist, 'index.html');
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
  createReadStream(file).pipe(response);
});
await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
const sitePort = site.address().port;

// Each host run gets a fresh home: the first-run login page, as a new user sees it.
const home = path.join(scratch, 'home');
const hostCommand = `env HOME=${home} XDG_CONFIG_HOME=${home}/config XDG_DATA_HOME=${home}/data XDG_STATE_HOME=${home}/state XDG_CACHE_HOME=${home}/cache ${host}`;
const chromium = spawnSync('which', ['chromium']).status === 0
  ? `chromium --no-sandbox --user-data-dir=${scratch}/chromium --app=http://localhost:${sitePort}/` : null;
const commands = [hostCommand, floor, ...(chromium ? [chromium] : [])];
try {
  // startup-bench blocks; the static site must keep answering meanwhile.
  const { spawn } = await import('node:child_process');
  const output = await new Promise((resolve, reject) => {
    const child = spawn(path.join(reference, 'startup-bench'), [String(RUNS), ...commands], { stdio: ['ignore', 'pipe', 'inherit'] });
    let text = '';
    child.stdout.on('data', (chunk) => { text += chunk; });
    child.on('exit', (code) => (code === 0 ? resolve(text) : reject(new Error(`startup-bench failed (${code})`))));
  });
  const name = (cmd) => (cmd === hostCommand ? 'keelory-ai-desktop' : cmd === floor ? 'floor (bare WebKitGTK)' : 'Chromium app mode');
  for (const line of output.trim().split('\n')) {
    let text = line;
    for (const cmd of commands) text = text.replaceAll(`'${cmd}'`, name(cmd));
    console.log(text);
  }
  console.log(`goals: settled at most 1.0x Chromium and within 1 s of the floor; tree PSS within 1.2x the floor (${RUNS} runs, medians)`);
} finally {
  site.close();
  rmSync(scratch, { recursive: true, force: true });
}
