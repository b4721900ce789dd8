import { describe, expect, it } from 'vitest';
import { pageStrings, type TextSource } from './pdfText';

// A stream that offers only getReader(), as WebKit's streams do: no async
// iteration.
function pageWithChunks(chunks: { items: ({ str: string } | { type: string })[] }[]): TextSource {
  const stream = {
    getReader() {
      let next = 0;
      return {
        read: async () => (next < chunks.length ? { done: false, value: chunks[next++] } : { done: true, value: undefined }),
      };
    },
  };
  return { streamTextContent: () => stream as unknown as ReturnType<TextSource['streamTextContent']> };
}

describe('pageStrings', () => {
  it('reads every chunk of the text stream in order, marked content as empty strings', async () => {
    const page = pageWithChunks([
      { items: [{ str: 'Grease the gypsy' }, { type: 'beginMarkedContent' }] },
      { items: [{ str: 'every 6 months.' }] },
    ]);
    expect(await pageStrings(page)).toEqual(['Grease the gypsy', '', 'every 6 months.']);
  });
});
