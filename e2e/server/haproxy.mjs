// Starts HAProxy in front of some servers for a test or a benchmark: round
// robin per request (HTTP mode, connections to the servers closed after each
// answer, so two requests of one client can land on different servers), on a
// free loopback port (or `port`, for servers that must know their public
// address before it starts). stop() ends it.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { freePort } from '../sync/cloud-link.mjs';

export async function startBalancer(backendPorts, { port: given } = {}) {
  const root = mkdtempSync(path.join(tmpdir(), 'keelory-haproxy-'));
  const port = given ?? await freePort();
  const config = [
    'global',
    '  maxconn 4096',
    'defaults',
    '  mode http',
    '  timeout connect 2s',
    '  timeout client 60s',
    '  timeout server 60s',
    '  option http-server-close',
    '  retries 2',
    '  option redispatch',
    'frontend keelory',
    `  bind 127.0.0.1:${port}`,
    '  default_backend instances',
    'backend instances',
    '  balance roundrobin',
    ...backendPorts.map((backend, i) => `  server instance${i + 1} 127.0.0.1:${backend} check inter 500ms fall 2 rise 1`),
    '',
  ].join('\n');
  const configFile = path.join(root, 'haproxy.cfg');
  writeFileSync(configFile, config);
  const child = spawn('haproxy', ['-db', '-f', configFile], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (chunk) => { log += chunk; });
  child.stderr.on('data', (chunk) => { log += chunk; });

  const deadline = Date.now() + 15_000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`haproxy did not start:\n${log}`);
    try {
      await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(1000) });
      break;
    } catch {
      if (Date.now() > deadline) throw new Error(`haproxy did not answer:\n${log}`);
      await sleep(50);
    }
  }
  return {
    port,
    baseUrl: `http://127.0.0.1:${port}`,
    log: () => log,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(root, { recursive: true, force: true });
    },
  };
}
