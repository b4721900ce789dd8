// End-to-end harness for the web UI: a real keelory-api on port 8000 with a
// throw-away data folder and a test account, the built UI served on port 1420
// (a development origin, which the server's CORS allows when KEELORY_DEV_ORIGINS
// is 1), and Debian's Chromium.
// Everything it starts is stopped by `stop()`.
import { spawnSync } from 'node:child_process';
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from '../server/keelory-api.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const API_PORT = 8000;
export const API_URL = `http://localhost:${API_PORT}`;
export const UI_PORT = 1420;
export const UI_URL = `http://localhost:${UI_PORT}`;

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const MEDIA_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

export function apiBinary() {
  const buildDir = process.env.KEELORY_BUILD_DIR ?? path.join(repoRoot, 'build-test');
  return path.resolve(repoRoot, buildDir, 'keelory-api', 'keelory-api');
}

/** The UI build the tests serve; built here when missing (desktop settings: local server on 8000). */
export function uiDist() {
  const dist = path.join(repoRoot, 'product-web', 'dist');
  if (!existsSync(path.join(dist, 'index.html'))) {
    const built = spawnSync('npm', ['run', '--silent', 'build'], { cwd: path.join(repoRoot, 'product-web'), stdio: 'inherit' });
    if (built.status !== 0) throw new Error('building the web UI failed');
  }
  return dist;
}

/** Serves `dist` with the single-page fallback to index.html. */
function serveDist(dist) {
  const server = http.createServer((request, response) => {
    const pathname = decodeURIComponent(new URL(request.url ?? '/', UI_URL).pathname);
    let file = path.join(dist, pathname);
    if (!file.startsWith(dist + path.sep) || !existsSync(file) || statSync(file).isDirectory()) {
      file = path.join(dist, 'index.html');
    }
    response.writeHead(200, { 'Content-Type': MEDIA_TYPES[path.extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(UI_PORT, '127.0.0.1', () => resolve(server));
  });
}

/**
 * Starts the server, a test account and the UI server. Returns the account,
 * a `newPage()` that opens a page in a fresh Chromium context (unless
 * `withChromium` is false, for scenarios that bring their own browser), and
 * `stop()`.
 */
// `env` adds to the server's environment (e.g. SERVICES_SET_UP, so that the
// settings page offers what only a language model and a cloud make useful).
/**
 * A language model and a cloud service that are set up but out of reach (a
 * closed loopback port): the server then says both exist, and answers and
 * sync fall back as they do when either is away.
 */
export const SERVICES_SET_UP = { KEELORY_LLM_URL: 'http://127.0.0.1:9/v1', KEELORY_CLOUD_API_URL: 'http://127.0.0.1:9' };

export async function startStack({ email = 'deckhand@example.com', password = 'Bilge-Pump-42!', withChromium = true, env = {} } = {}) {
  // The UI is served from a development origin, which the server allows only when told.
  const api = await startServer({ port: API_PORT, binary: apiBinary(), env: { KEELORY_DEV_ORIGINS: '1', ...env } });
  let uiServer;
  let browser;
  const stop = async () => {
    await browser?.close().catch(() => undefined);
    await new Promise((resolve) => (uiServer ? uiServer.close(resolve) : resolve()));
    await api.stop();
  };

  try {
    api.addUser(email, password);
    uiServer = await serveDist(uiDist());
    // Playwright gives the browser a fresh profile folder of its own, and every
    // page below gets a fresh context (no shared storage between scenarios).
    if (withChromium) browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  } catch (failure) {
    await stop();
    throw failure;
  }

  const newPage = async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
    // The font service is out of reach in tests; answer it empty instead of waiting.
    await context.route(/fonts\.(googleapis|gstatic)\.com/, (route) => route.fulfill({ status: 200, body: '' }));
    return context.newPage();
  };

  return { email, password, newPage, stop, serverLog: api.log };
}

/** Signs in through the sign-in page and waits for the chat route. */
export async function signIn(page, email, password) {
  await page.goto(`${UI_URL}/login`);
  await page.getByLabel('Email address').fill(email);
  await page.getByLabel('Password', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Sign In' }).click();
  await page.waitForURL(`${UI_URL}/chat`);
}

/**
 * Why the UI scenarios cannot run here, or null when they can: they need a
 * built keelory-api that manages local accounts (its sign-in service).
 */
export function missingServer() {
  const binary = apiBinary();
  if (!existsSync(binary)) return `no keelory-api at ${binary}`;
  const root = mkdtempSync(path.join(tmpdir(), 'keelory-ui-probe-'));
  try {
    const probe = spawnSync(binary, ['user', 'list'], {
      env: { ...process.env, KEELORY_DATA_DIR: path.join(root, 'data'), XDG_CONFIG_HOME: path.join(root, 'config') },
      encoding: 'utf8',
      timeout: 20_000,
    });
    return probe.status === 0 ? null : 'this keelory-api has no local accounts (`user list` failed)';
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}
