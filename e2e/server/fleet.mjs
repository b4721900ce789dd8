// The cloud for a fleet, for a test or a benchmark: some cloud-role
// keelory-api instances, each with its own data folder, all keeping their
// data in one PostgreSQL database, behind HAProxy (round robin per request).
// Users reach the balancer only: its address is every instance's public URL,
// so a token signed by one instance names the issuer every other accepts.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer } from './keelory-api.mjs';
import { startBalancer } from './haproxy.mjs';
import { startPostgres } from './postgres.mjs';
import { freePort } from '../sync/cloud-link.mjs';

export const FLEET_POOL = 'cloud_fleet';

let databases = 0;

/**
 * `postgres`: a running one (startPostgres) to make the database in, else one
 * is started and stopped with the fleet. `env`: more environment for every
 * instance.
 */
export async function startFleet({ instances = 2, postgres: given, env = {} } = {}) {
  const postgres = given ?? await startPostgres();
  databases += 1;
  const database = `keelory_fleet_${process.pid}_${databases}`;
  const databaseUrl = postgres.createDatabase(database);
  const balancerPort = await freePort();
  const baseUrl = `http://127.0.0.1:${balancerPort}`;
  const instanceEnv = {
    KEELORY_ROLE: 'cloud',
    KEELORY_USER_POOL_ID: FLEET_POOL,
    KEELORY_PUBLIC_URL: baseUrl,
    KEELORY_DATABASE_URL: databaseUrl,
    // Every connection comes from the balancer's one address.
    KEELORY_MAX_CONNECTIONS_PER_ADDRESS: '512',
    ...env,
  };
  const slots = [];
  for (let i = 0; i < instances; i += 1) {
    slots.push({ port: await freePort(), root: mkdtempSync(path.join(tmpdir(), `keelory-instance${i + 1}-`)) });
  }
  const start = (slot) => startServer({ port: slot.port, root: slot.root, env: instanceEnv });
  const servers = [];
  let balancer;
  const stop = async () => {
    await balancer?.stop();
    await Promise.all(servers.map((server) => server?.stop()));
    for (const slot of slots) rmSync(slot.root, { recursive: true, force: true });
    if (!given) await postgres.stop();
  };
  try {
    // Started together, as a deployment does: the schema is made once.
    servers.push(...await Promise.all(slots.map(start)));
    balancer = await startBalancer(slots.map((slot) => slot.port), { port: balancerPort });
  } catch (error) {
    await stop();
    throw error;
  }

  return {
    baseUrl,
    issuer: `${baseUrl}/identity/${FLEET_POOL}`,
    databaseUrl,
    database,
    postgres,
    balancer,
    /** The running instances (a restarted one replaces its entry). */
    instances: servers,
    /** Runs `keelory-api user add` against the shared database. */
    addUser: (email, password) => servers[0].addUser(email, password),
    /** Runs SQL in the fleet's database and answers psql's unaligned output. */
    query: (sql) => postgres.query(database, sql),
    /** Starts instance `i` again (after kill or stop) on its port and folder. */
    async restart(i) {
      servers[i] = await start(slots[i]);
      return servers[i];
    },
    stop,
  };
}
