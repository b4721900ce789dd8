import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { readBuildSettings, readSetting } from './build/desktopEnv.ts';

// config/desktop.env is the single source of the build-time settings; a test
// build may point KEELORY_SETTINGS_FILE at another file of the same shape.
const settingsFile = process.env.KEELORY_SETTINGS_FILE ?? resolve(import.meta.dirname, '../config/desktop.env');
const buildSettings = readBuildSettings(settingsFile);

// Named chunks the host's asset table expects (PageShell carries the small
// components shared by pages); everything under src/pages is
// split per page by the lazy imports of the route table.
const calendarPackages = [
  'react-big-calendar', 'date-fns', '@date-fns', 'date-arithmetic', 'dayjs', 'dom-helpers', 'globalize',
  'invariant', 'lodash', 'lodash-es', 'luxon', 'memoize-one', 'moment', 'moment-timezone', 'prop-types',
  'react-overlays', 'uncontrollable', '@restart', '@popperjs', 'warning', 'react-lifecycles-compat',
  '@babel/runtime', 'clsx', 'cldrjs', 'react-is', 'object-assign',
];
const packages = (names: string[]) => new RegExp(`node_modules[\\\\/](${names.join('|')})[\\\\/]`);

const chunkGroups = [
  // The bundler's small runtime helpers travel with the rendering library.
  { name: 'react', priority: 4, test: (id: string) => packages(['react', 'react-dom', 'scheduler']).test(id) || id.includes('rolldown/runtime') },
  { name: 'router', priority: 4, test: packages(['react-router', 'cookie', 'set-cookie-parser']) },
  { name: 'calendar', priority: 3, test: packages(calendarPackages) },
  // Markdown rendering, the identity client and the icon set: the rest of node_modules.
  { name: 'markdown', priority: 1, test: /node_modules[\\/]/ },
  { name: 'maintenance', priority: 2, test: /src[\\/]data[\\/]maintenance/ },
  { name: 'serviceLogs', priority: 2, test: /src[\\/]data[\\/]serviceLogs/ },
  { name: 'PageShell', priority: 2, test: /src[\\/]components[\\/]/ },
];

// The entry page names the web-font hosts of the same settings file.
const fontHosts = {
  name: 'keelory-font-hosts',
  transformIndexHtml: (html: string) =>
    html
      .replaceAll('%FONT_STYLESHEET_HOST%', fontSetting('FONT_STYLESHEET_HOST', 'https://fonts.googleapis.com'))
      .replaceAll('%FONT_FILE_HOST%', fontSetting('FONT_FILE_HOST', 'https://fonts.gstatic.com')),
};

function fontSetting(name: string, fallback: string): string {
  return (readSetting(settingsFile, name) || fallback).replace(/\/$/, '');
}

export default defineConfig({
  plugins: [react(), tailwindcss(), fontHosts],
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
