// Starts a real PostgreSQL for a test or a benchmark: a new cluster made by
// initdb in a temporary folder, run by pg_ctl on a free loopback port with no
// Unix socket, stopped and deleted by stop(), or as the process exits if it
// ends without calling it (a failed start, an uncaught error). PostgreSQL
// refuses to run as root, so a root test hands the cluster to `nobody`.
import { execFileSync, spawnSync } from 'node:child_process';
import { chownSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import path from 'node:path';
import { freePort } from '../sync/cloud-link.mjs';

const SUPERUSER = 'keelory';

function binDir() {
  try {
    return execFileSync('pg_config', ['--bindir'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error("PostgreSQL's server programs are missing (Debian package postgresql-15)");
  }
}

function nobody() {
  if (userInfo().uid !== 0) return null;
  const id = (flag) => Number(execFileSync('id', [flag, 'nobody'], { encoding: 'utf8' }).trim());
  return { uid: id('-u'), gid: id('-g') };
}

export async function startPostgres() {
  const bin = binDir();
  const root = mkdtempSync(path.join(tmpdir(), 'keelory-pg-'));
  const owner = nobody();
  if (owner) chownSync(root, owner.uid, owner.gid);
  const port = await freePort();
  const data = path.join(root, 'data');
  const logFile = path.join(root, 'log');
  const run = (program, args) => {
    const result = spawnSync(path.join(bin, program), args, {
      cwd: root, encoding: 'utf8', ...(owner ?? {}),
    });
    if (result.status !== 0) {
      let log = '';
      try { log = readFileSync(logFile, 'utf8'); } catch { /* not started */ }
      throw new Error(`${program} failed:\n${result.stdout}${result.stderr}${log}`);
    }
  };
  run('initdb', ['-D', data, '-U', SUPERUSER, '-A', 'trust', '-E', 'UTF8', '--locale=C.UTF-8',
    '--no-sync', '--no-instructions']);
  let running = true;
  // Synchronous, so that it also runs in the process's last moment.
  const stopNow = () => {
    if (!running) return;
    running = false;
    process.off('exit', stopNow);
    try {
      run('pg_ctl', ['-D', data, '-m', 'immediate', '-w', 'stop']);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  };
  process.on('exit', stopNow);
  try {
    run('pg_ctl', ['-D', data, '-l', logFile, '-w', '-t', '60', '-o',
      `-c listen_addresses=127.0.0.1 -p ${port} -c unix_socket_directories='' -c fsync=off`, 'start']);
  } catch (error) {
    try { stopNow(); } catch { /* it never ran */ }
    throw error;
  }

  const url = (database = 'postgres') =>
    `host=127.0.0.1 port=${port} user=${SUPERUSER} dbname=${database}`;
  return {
    port,
    url,
    /**
     * Creates an empty database (a plain identifier) and answers its connection
     * string. Text sorts by bytes in it (LC_COLLATE C, which only template0
     * can be copied with), as it does in SQLite.
     */
    createDatabase(name) {
      if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(name)) throw new Error(`not a plain identifier: ${name}`);
      run('createdb', ['-h', '127.0.0.1', '-p', String(port), '-U', SUPERUSER, '-T', 'template0',
        '--lc-collate=C', name]);
      return url(name);
    },
    /** Runs SQL through psql and answers its unaligned output. */
    query(database, sql) {
      const result = spawnSync(path.join(bin, 'psql'), ['-h', '127.0.0.1', '-p', String(port), '-U', SUPERUSER,
        '-d', database, '-X', '-A', '-t', '-v', 'ON_ERROR_STOP=1', '-c', sql], { encoding: 'utf8' });
      if (result.status !== 0) throw new Error(`psql failed: ${result.stderr}`);
      return result.stdout.trim();
    },
    async stop() {
      stopNow();
    },
  };
}
