// The web UI built against a cloud instance and served on the UI port, for
// the end-to-end tests of a desktop build that works online and offline.
import { spawnSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { UI_PORT, UI_URL } from '../ui/harness.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

/** The UI built with the given settings into a folder of its own. */
export function buildUi(settings, outDir) {
  const settingsFile = path.join(outDir, '..', 'desktop.env');
  mkdirSync(outDir, { recursive: true });
  writeFileSync(settingsFile, Object.entries(settings).map(([k, v]) => `${k}=${v}`).join('\n'));
  const built = spawnSync(path.join(repoRoot, 'product-web', 'node_modules', '.bin', 'vite'),
    ['build', '--outDir', outDir, '--emptyOutDir', '--logLevel', 'error'],
    { cwd: path.join(repoRoot, 'product-web'), env: { ...process.env, KEELORY_SETTINGS_FILE: settingsFile }, stdio: 'inherit' });
  if (built.status !== 0) throw new Error('building the web UI failed');
}

/** Serves `dist` on the UI port, every unknown path answered with index.html. */
export function serve(dist) {
  const server = http.createServer((request, response) => {
    const pathname = decodeURIComponent(new URL(request.url ?? '/', UI_URL).pathname);
    let file = path.join(dist, pathname);
    if (!file.startsWith(dist + path.sep) || !existsSync(file) || statSync(file).isDirectory()) file = path.join(dist, 'index.html');
    const type = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' }[path.extname(file)];
    response.writeHead(200, { 'Content-Type': type ?? 'application/octet-stream' });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => { server.listen(UI_PORT, '127.0.0.1', () => resolve(server)); });
}
