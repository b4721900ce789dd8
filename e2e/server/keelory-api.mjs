// Starts a real keelory-api for a test or a benchmark: its own temporary data
// folder and XDG_CONFIG_HOME, on a free loopback port (KEELORY_PORT=0, read back
// from its port file) unless a port is given.
//
// With KEELORY_TEST_DATABASE=postgres in the environment, every cloud-role
// server keeps its data in a new database of one PostgreSQL started for this
// test process (KEELORY_DATABASE_URL), unless the test gives it one itself; a
// server started again on the same folder finds its database again. A
// desktop's server (the local role) always keeps SQLite.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, existsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startPostgres } from './postgres.mjs';

export function serverBinary() {
  const buildDir = process.env.KEELORY_BUILD_DIR ?? path.resolve('..', 'build');
  return path.join(buildDir, 'keelory-api', 'keelory-api');
}

let testPostgres = null;  // the promise of the one PostgreSQL of this process (stopped as it exits)
let testDatabases = 0;

// The connection string of the server in `root`: the database made for its
// first start, or a new one.
async function testDatabaseUrl(root) {
  const file = path.join(root, 'database-url');
  if (existsSync(file)) return readFileSync(file, 'utf8');
  testPostgres ??= startPostgres();
  const postgres = await testPostgres;
  testDatabases += 1;
  const url = postgres.createDatabase(`keelory_test_${testDatabases}`);
  mkdirSync(root, { recursive: true });
  writeFileSync(file, url);
  return url;
}

// A given `root` (a folder of an earlier start) is used again and kept at stop,
// so a test can stop a server and start it again on the same data.
export async function startServer({ port = 0, binary = serverBinary(), env: extraEnv = {}, root: given } = {}) {
  const root = given ?? mkdtempSync(path.join(tmpdir(), 'keelory-api-test-'));
  const cloud = (extraEnv.KEELORY_ROLE ?? process.env.KEELORY_ROLE) === 'cloud';
  const database = process.env.KEELORY_TEST_DATABASE === 'postgres' && cloud && !('KEELORY_DATABASE_URL' in extraEnv)
    ? { KEELORY_DATABASE_URL: await testDatabaseUrl(root) }
    : {};
  const env = {
    ...process.env,
    ...database,
    KEELORY_DATA_DIR: path.join(root, 'data'),
    XDG_CONFIG_HOME: path.join(root, 'config'),
    // Its log file stays with the test's folder, not in the user's log folder.
    KEELORY_LOG_DIR: path.join(root, 'logs'),
    KEELORY_PORT: String(port),
    KEELORY_BIND: '127.0.0.1',
    ...extraEnv,
  };
  // The server writes its port file once it listens.
  const portFile = path.join(root, 'config', 'Keelory', 'api.port');
  rmSync(portFile, { force: true });  // one a killed earlier start left
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  // A binary that cannot be run (missing, being relinked) ends the start below.
  child.on('error', (error) => { log += `${error.message}\n`; });
  child.stdout.on('data', (chunk) => { log += chunk; });
  child.stderr.on('data', (chunk) => { log += chunk; });

  const end = async (signal) => {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.kill(signal);
      const killer = setTimeout(() => child.kill('SIGKILL'), 5_000);
      await exited;
      clearTimeout(killer);
    }
  };
  const stop = async () => {
    await end('SIGTERM');
    if (!given) rmSync(root, { recursive: true, force: true });
  };

  const deadline = Date.now() + 60_000;
  while (!existsSync(portFile)) {
    if (child.exitCode !== null || Date.now() > deadline) {
      await stop();
      throw new Error(`keelory-api did not start:\n${log}`);
    }
    await sleep(50);
  }
  const actualPort = Number(readFileSync(portFile, 'utf8').trim());
  return {
    port: actualPort,
    pid: child.pid,
    baseUrl: `http://127.0.0.1:${actualPort}`,
    dataDir: path.join(root, 'data'),
    root,
    /** Ends the server as a crash would; its folder stays. */
    kill: () => end('SIGKILL'),
    log: () => log,
    addUser(email, password) {
      const result = spawnSync(binary, ['user', 'add', email, '--password-stdin'], {
        env, input: `${password}\n`, encoding: 'utf8',
      });
      if (result.status !== 0) throw new Error(`user add failed: ${result.stderr}`);
    },
    stop,
  };
}
