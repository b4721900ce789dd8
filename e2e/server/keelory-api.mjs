// Starts a real keelory-api for a test: a free loopback port (KEELORY_PORT=0,
// read back from its port file), a temporary data folder and XDG_CONFIG_HOME.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export function serverBinary() {
  const buildDir = process.env.KEELORY_BUILD_DIR ?? path.resolve('..', 'build');
  return path.join(buildDir, 'keelory-api', 'keelory-api');
}

export async function startServer() {
  const root = mkdtempSync(path.join(tmpdir(), 'keelory-api-test-'));
  const env = {
    ...process.env,
    KEELORY_DATA_DIR: path.join(root, 'data'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    KEELORY_PORT: '0',
    KEELORY_BIND: '127.0.0.1',
  };
  const portFile = path.join(root, 'config', 'Keelory', 'api.port');
  const child = spawn(serverBinary(), [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (chunk) => { log += chunk; });
  const deadline = Date.now() + 60_000;
  while (!existsSync(portFile)) {
    if (child.exitCode !== null) throw new Error(`keelory-api exited: ${log}`);
    if (Date.now() > deadline) throw new Error(`keelory-api did not start: ${log}`);
    await sleep(50);
  }
  const port = Number(readFileSync(portFile, 'utf8').trim());
  return {
    port,
    baseUrl: `http://127.0.0.1:${port}`,
    log: () => log,
    addUser(email, password) {
      const result = spawnSync(serverBinary(), ['user', 'add', email, '--password-stdin'], {
        env, input: `${password}\n`, encoding: 'utf8',
      });
      if (result.status !== 0) throw new Error(`user add failed: ${result.stderr}`);
    },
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
