// Initial JavaScript of the built web UI per route: the entry, what it
// imports statically (the modulepreload links), and the route's page chunk
// with its own static imports, Brotli-compressed as the host serves them.
// Prints figures only.
//
//   node bench/js-bench.mjs [DIST_DIR]
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const dist = path.resolve(process.argv[2] ?? path.join('..', 'product-web', 'dist'));
const assets = path.join(dist, 'assets');
const LIMIT_KB = 100;  // the goal for the login and chat routes

const brotli = (file) => brotliCompressSync(readFileSync(file), {
  params: { [constants.BROTLI_PARAM_QUALITY]: 11 },
}).length;

// Static imports of one built chunk: `import … from"./x.js"` and `import"./x.js"`.
function staticImports(file) {
  const text = readFileSync(path.join(assets, file), 'utf8');
  const found = new Set();
  for (const match of text.matchAll(/(?:from|import)\s*"\.\/([\w.-]+\.js)"/g)) found.add(match[1]);
  return [...found];
}

function closure(start) {
  const seen = new Set();
  const pending = [...start];
  while (pending.length > 0) {
    const file = pending.pop();
    if (seen.has(file)) continue;
    seen.add(file);
    pending.push(...staticImports(file));
  }
  return seen;
}

if (!existsSync(path.join(dist, 'index.html'))) {
  console.log(`js: skipped (no built UI in ${dist}; cd product-web && npm run build)`);
  process.exit(0);
}
const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
const entry = html.match(/<script type="module"[^>]*src="\/assets\/([\w.-]+\.js)"/)?.[1];
if (!entry) throw new Error(`no entry script in ${dist}/index.html`);
const preloads = [...html.matchAll(/rel="modulepreload"[^>]*href="\/assets\/([\w.-]+\.js)"/g)].map((m) => m[1]);
const files = readdirSync(assets);
const page = (name) => files.find((f) => f.startsWith(`${name}-`) && f.endsWith('.js'));
const kb = (bytes) => (bytes / 1024).toFixed(1);

const initial = closure([entry, ...preloads]);
const sizeOf = (set) => [...set].reduce((sum, f) => sum + brotli(path.join(assets, f)), 0);
const initialBytes = sizeOf(initial);
console.log(`entry + preloads: ${kb(initialBytes)} kB Brotli (${[...initial].sort().join(', ')})`);
for (const [route, chunk] of [['login', 'ProductLoginPage'], ['chat', 'ChatWindow']]) {
  const file = page(chunk);
  if (!file) { console.log(`${route}: no ${chunk} chunk`); continue; }
  const all = closure([...initial, file]);
  const bytes = sizeOf(all);
  console.log(`${route} route: ${kb(bytes)} kB Brotli, limit ${LIMIT_KB} kB, ratio ${(bytes / 1024 / LIMIT_KB).toFixed(2)}`
    + ` (+ ${[...all].filter((f) => !initial.has(f)).sort().join(', ')})`);
}
const markdown = files.find((f) => f.startsWith('markdown-'));
if (markdown) console.log(`markdown chunk: ${kb(brotli(path.join(assets, markdown)))} kB Brotli, ${initial.has(markdown) ? 'loaded at start' : 'on demand'}`);
