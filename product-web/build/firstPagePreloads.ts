import type { HtmlTagDescriptor, Plugin } from 'vite';

interface FirstPagePreloads {
  /** The page module drawn first when nobody is signed in, e.g. "src/pages/ProductLoginPage.tsx". */
  page: string;
  /** Font files that page draws its text in. */
  fonts: RegExp;
  /** Images the page shows at once, as served ("/Logo_Blue.png"). */
  images: string[];
}

/**
 * Names in the entry page what the first page needs, so that the browser
 * fetches it beside the start-up scripts instead of after them: the page's
 * chunk and the chunks it imports (otherwise fetched only once the entry has
 * run), its fonts (otherwise fetched only once text in them is laid out) and
 * its images. A signed-in start fetches the page's few kilobytes for nothing.
 */
export function firstPagePreloads({ page, fonts, images }: FirstPagePreloads): Plugin {
  return {
    name: 'keelory-first-page-preloads',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, { bundle, chunk: entry }) {
        if (!bundle) return [];
        const base = '/';
        const pageChunk = Object.values(bundle).find(
          (output) => output.type === 'chunk' && output.facadeModuleId?.replace(/\\/g, '/').endsWith(page),
        );
        if (!pageChunk || pageChunk.type !== 'chunk') throw new Error(`firstPagePreloads: no chunk for ${page}`);
        const atStart = new Set([entry?.fileName, ...(entry?.imports ?? [])]);
        const scripts = [pageChunk.fileName, ...pageChunk.imports].filter((file) => !atStart.has(file));
        const fontFiles = Object.keys(bundle).filter((file) => fonts.test(file)).sort();
        const tags: HtmlTagDescriptor[] = [
          ...scripts.map((file) => ({
            tag: 'link',
            attrs: { rel: 'modulepreload', crossorigin: true, href: `${base}${file}` },
            injectTo: 'head' as const,
          })),
          // Fonts are fetched without credentials in CORS mode: a preload must say so to be used.
          ...fontFiles.map((file) => ({
            tag: 'link',
            attrs: { rel: 'preload', as: 'font', type: 'font/woff2', crossorigin: true, href: `${base}${file}` },
            injectTo: 'head' as const,
          })),
          ...images.map((href) => ({ tag: 'link', attrs: { rel: 'preload', as: 'image', href }, injectTo: 'head' as const })),
        ];
        return tags;
      },
    },
  };
}
