import type { PDFPageProxy } from 'pdfjs-dist/legacy/build/pdf.mjs';

type TextContent = Awaited<ReturnType<PDFPageProxy['getTextContent']>>;

/** What pageStrings needs of a page. */
export type TextSource = Pick<PDFPageProxy, 'streamTextContent'>;

/**
 * The strings of a page's text items, in the order its text layer draws them.
 * Read from the stream by hand: getTextContent() iterates it with `for await`,
 * which the streams of the desktop window's WebKit do not support.
 */
export async function pageStrings(page: TextSource): Promise<string[]> {
  const reader = (page.streamTextContent() as ReadableStream<TextContent>).getReader();
  const strings: string[] = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return strings;
    for (const item of value.items) strings.push('str' in item ? item.str : '');
  }
}
