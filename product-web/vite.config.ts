import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { readBuildSettings } from './build/desktopEnv.ts';
import { firstPagePreloads } from './build/firstPagePreloads.ts';

// config/desktop.env is the single source of the build-time settings; a test
// build may point KEELORY_SETTINGS_FILE at another file of the same shape.
const settingsFile = process.env.KEELORY_SETTINGS_FILE ?? resolve(import.meta.dirname, '../config/desktop.env');
const buildSettings = readBuildSettings(settingsFile);

// Named chunks (PageShell carries the small components shared by pages);
// everything under src/pages is split per page by the lazy imports of the
// route table, and nothing a page alone needs is loaded at start.
const calendarPackages = [
  'react-big-calendar', 'date-fns', '@date-fns', 'date-arithmetic', 'dayjs', 'dom-helpers', 'globalize',
  'invariant', 'lodash', 'lodash-es', 'luxon', 'memoize-one', 'moment', 'moment-timezone', 'prop-types',
  'react-overlays', 'uncontrollable', '@restart', '@popperjs', 'warning', 'react-lifecycles-compat',
  '@babel/runtime', 'clsx', 'cldrjs', 'react-is', 'object-assign',
];
const markdownPackages = [
  'react-markdown', 'unified', 'bail', 'trough', 'extend', 'is-plain-obj', 'devlop', 'vfile', 'vfile-message',
  'remark-parse', 'remark-rehype', 'micromark', 'micromark-[a-z-]+', 'mdast-util-[a-z-]+', 'hast-util-[a-z-]+',
  'unist-util-[a-z-]+', 'decode-named-character-reference', 'character-entities', 'character-entities-html4',
  'character-entities-legacy', 'character-reference-invalid', 'ccount', 'zwitch', 'longest-streak', 'trim-lines',
  'property-information', 'space-separated-tokens', 'comma-separated-tokens', 'html-url-attributes',
  'estree-util-is-identifier-name', 'estree-walker', 'style-to-object', 'style-to-js', 'inline-style-parser',
  '@ungap',
];
const packages = (names: string[]) => new RegExp(`node_modules[\\\\/](${names.join('|')})[\\\\/]`);

const chunkGroups = [
  // The bundler's small runtime helpers travel with the rendering library.
  { name: 'react', priority: 4, test: (id: string) => packages(['react', 'react-dom', 'scheduler']).test(id) || id.includes('rolldown/runtime') },
  { name: 'router', priority: 4, test: packages(['react-router', 'cookie', 'set-cookie-parser']) },
  { name: 'calendar', priority: 3, test: packages(calendarPackages) },
  // Markdown rendering: only the chat's answers need it, so it loads with them.
  { name: 'markdown', priority: 3, test: packages(markdownPackages) },
  // The table library's store shim travels with it: left to the first page that
  // imports it, the two chunks would import each other and fail to start.
  { name: 'table', priority: 3, test: packages(['@tanstack', 'use-sync-external-store']) },
  { name: 'icons', priority: 3, test: packages(['lucide-react']) },
  // The identity client loads on first use (core/identity/identity.ts), after the first page drew.
  { name: 'identity', priority: 3, test: packages(['aws-amplify', '@aws-amplify', '@aws-crypto', '@aws-sdk', '@smithy', 'tslib', 'js-cookie']) },
  // Any other package goes with the chunk that imports it.
  { name: 'maintenance', priority: 2, test: /src[\\/]data[\\/]maintenance/ },
  { name: 'serviceLogs', priority: 2, test: /src[\\/]data[\\/]serviceLogs/ },
  // Answers (Markdown) and sortable tables stay with the pages that show them.
  {
    name: 'PageShell',
    priority: 2,
    test: (id: string) => /src[\\/]components[\\/]/.test(id) && !/src[\\/]components[\\/](answer|table)[\\/]/.test(id),
  },
];

export default defineConfig({
  plugins: [
    react(),
    tailwindcss(),
    // Signed out, the sign-in page comes first: its chunk, its typeface's Latin weights and its logo.
    firstPagePreloads({
      page: 'src/pages/ProductLoginPage.tsx',
      fonts: /^assets\/inter-latin-(400|500|600|700)-normal-[\w-]+\.woff2$/,
      images: ['/Logo_Blue.png'],
    }),
  ],
  define: {
    __KEELORY_BUILD_SETTINGS__: JSON.stringify(buildSettings),
  },
  server: { port: 1420, strictPort: true },
  build: {
    target: 'es2022',
    sourcemap: false,
    rollupOptions: {
      output: {
        codeSplitting: { groups: chunkGroups, includeDependenciesRecursively: false },
      },
    },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    css: false,
  },
});
