// keelory-api's HTTP latency and throughput beside two others loaded alike
// with wrk in the same run: the limit, nginx answering a fixed body (this
// machine's ceiling for an HTTP answer), and the FastAPI reference
// (reference/peer-fastapi.py: the same endpoints doing the same work per
// request). Prints figures only.
//
//   node bench/http-bench.mjs [--seconds N]
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { serverBinary, startServer } from '../server/keelory-api.mjs';
import { signedInClient } from '../answers/documents.mjs';
import { freePort } from '../sync/cloud-link.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const SECONDS = arg('--seconds', 10);
const PEER = path.resolve(import.meta.dirname, 'reference', 'peer-fastapi.py');

const buildDir = process.env.KEELORY_BUILD_DIR ?? path.resolve('..', 'build');
process.env.KEELORY_BUILD_DIR = buildDir;
if (!existsSync(serverBinary())) throw new Error(`no keelory-api in ${buildDir}`);
if (spawnSync('wrk', ['--version']).error) {
  console.log('http: wrk is not installed (Debian package "wrk"); skipped');
  process.exit(0);
}

// wrk's summary: requests per second and the latency percentiles. Run
// without blocking this process, which must keep reading the server's output.
async function wrk(url, connections, token) {
  const args = ['-t', String(Math.min(2, connections)), '-c', String(connections), '-d', `${SECONDS}s`, '--latency'];
  if (token) args.push('-H', `Authorization: Bearer ${token}`);
  const out = await new Promise((resolve) => {
    const child = spawn('wrk', [...args, url], { stdio: ['ignore', 'pipe', 'ignore'] });
    let text = '';
    child.stdout.on('data', (chunk) => { text += chunk; });
    child.on('close', () => resolve(text));
  });
  const ms = (text) => {
    const m = text?.match(/([\d.]+)(us|ms|s)\b/);
    if (!m) return NaN;
    return Number(m[1]) * { us: 0.001, ms: 1, s: 1000 }[m[2]];
  };
  const errors = out.match(/Non-2xx or 3xx responses: (\d+)/)?.[1] ?? '0';
  return {
    rps: Number(out.match(/Requests\/sec:\s+([\d.]+)/)?.[1] ?? NaN),
    p50: ms(out.match(/\n\s+50%\s+(\S+)/)?.[1]),
    p99: ms(out.match(/\n\s+99%\s+(\S+)/)?.[1]),
    errors: Number(errors) + Number(out.match(/Socket errors:.*?(\d+) timeout/)?.[1] ?? 0),
  };
}

async function startPeer(jwksFile, dbFile) {
  const probe = spawnSync('/usr/bin/python3', ['-c', 'import fastapi, uvicorn, jwt'], { encoding: 'utf8' });
  if (probe.status !== 0) return { missing: 'python3-fastapi, python3-uvicorn and python3-jwt are not installed' };
  const port = 18000 + (process.pid % 1000);
  const child = spawn('/usr/bin/python3', [PEER, String(port), jwksFile, dbFile], { stdio: 'ignore' });
  for (let i = 0; i < 100; i += 1) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/health`)).ok) return { child, baseUrl: `http://127.0.0.1:${port}` };
    } catch { /* not up yet */ }
    await sleep(100);
  }
  child.kill();
  return { missing: 'the FastAPI reference did not start' };
}

const NGINX = '/usr/sbin/nginx';

// nginx answering every path with a fixed body like /health's, from a config
// in `folder`, with its workers on both cores and an access log line per
// request, as keelory-api writes one.
async function startNginx(folder) {
  if (!existsSync(NGINX)) return { missing: 'nginx is not installed (Debian package "nginx-light")' };
  const port = await freePort();
  mkdirSync(path.join(folder, 'temp'), { recursive: true });
  const config = path.join(folder, 'nginx.conf');
  writeFileSync(config, `daemon off;
worker_processes auto;
pid ${folder}/nginx.pid;
error_log ${folder}/error.log;
events { worker_connections 1024; }
http {
  access_log ${folder}/access.log;
  client_body_temp_path ${folder}/temp/body;
  proxy_temp_path ${folder}/temp/proxy;
  fastcgi_temp_path ${folder}/temp/fastcgi;
  uwsgi_temp_path ${folder}/temp/uwsgi;
  scgi_temp_path ${folder}/temp/scgi;
  server {
    listen 127.0.0.1:${port};
    location / {
      default_type application/json;
      return 200 '{"status":"ok"}';
    }
  }
}
`);
  const child = spawn(NGINX, ['-p', folder, '-e', path.join(folder, 'error.log'), '-c', config], { stdio: 'ignore' });
  for (let i = 0; i < 100; i += 1) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/health`)).ok) return { child, baseUrl: `http://127.0.0.1:${port}` };
    } catch { /* not up yet */ }
    await sleep(100);
  }
  child.kill();
  return { missing: 'nginx did not start (run the bench as root)' };
}

const fmt = (n, digits = 1) => (Number.isFinite(n) ? n.toFixed(digits) : '-');
const scratch = mkdtempSync(path.join(tmpdir(), 'keelory-http-bench-'));
// wrk's connections all come from one address, past the server's cap for one.
const server = await startServer({ env: { KEELORY_LLM_URL: '', KEELORY_MAX_CONNECTIONS_PER_ADDRESS: '256' } });
let peer = {};
let limit = {};
try {
  const client = await signedInClient(server, 'bench@example.com', 'Bench password 42');
  for (const name of ['a', 'b', 'c']) {
    const r = await client.upload(`${name}.txt`, `Check the ${name} impeller every 100 hours.\n`, 'Engines', 'text/plain');
    if (r.status !== 200) throw new Error(`upload failed: ${JSON.stringify(r.body)}`);
  }
  const jwks = await (await fetch(`${server.baseUrl}/identity/local_keelory/.well-known/jwks.json`)).json();
  const jwksFile = path.join(scratch, 'jwks.json');
  writeFileSync(jwksFile, JSON.stringify(jwks));
  peer = await startPeer(jwksFile, path.join(server.dataDir, 'keelory.db'));
  limit = await startNginx(path.join(scratch, 'nginx'));

  console.log(`wrk, ${SECONDS} s per figure, one run; limit: ${limit.missing ? `none (${limit.missing})` : 'nginx, fixed body'}`
    + `; reference: ${peer.missing ? `none (${peer.missing})` : 'the FastAPI reference'}`);
  // Goals: /health at 8 connections at least half the limit's requests per
  // second; the routes that read a user's data a p99 of at most 5 ms.
  const cases = [
    ['GET /health, 1 connection', '/health', 1, false, ''],
    ['GET /health, 8 connections', '/health', 8, false, 'goal 0.5x the limit'],
    ['GET /health, 64 connections', '/health', 64, false, ''],
    ['GET /settings/, 8 connections', '/settings/', 8, true, 'goal p99 <= 5 ms'],
    ['GET /documents/, 8 connections', '/documents/', 8, true, 'goal p99 <= 5 ms'],
  ];
  for (const [label, route, connections, authed, goal] of cases) {
    const ours = await wrk(server.baseUrl + route, connections, authed ? client.token : null);
    let line = `${label}: ${fmt(ours.rps, 0)} req/s, p50 ${fmt(ours.p50, 2)} ms, p99 ${fmt(ours.p99, 2)} ms`;
    if (ours.errors) line += `, ${ours.errors} errors`;
    if (limit.baseUrl) {
      const ceiling = await wrk(limit.baseUrl + route, connections, null);
      line += ` | limit ${fmt(ceiling.rps, 0)} req/s, p99 ${fmt(ceiling.p99, 2)} ms`
        + ` | ${fmt(ours.rps / ceiling.rps, 2)}x the limit`;
    }
    if (peer.baseUrl) {
      const theirs = await wrk(peer.baseUrl + route, connections, authed ? client.token : null);
      line += ` | reference ${fmt(theirs.rps, 0)} req/s, p99 ${fmt(theirs.p99, 2)} ms`
        + ` | ${fmt(ours.rps / theirs.rps, 2)}x the reference, goal 3x`;
    }
    console.log(goal ? `${line} | ${goal}` : line);
  }
} finally {
  peer.child?.kill();
  limit.child?.kill();
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
}
