import { createContext } from 'react';

/** Opens the `index`-th cited document of the answer at `page`. */
export type OpenCitation = (index: number, page: number) => void;

/** Set by an answer whose citations open; the answer's links read it. */
export const CitationContext = createContext<OpenCitation | null>(null);

const HREF_PREFIX = '#cite-';

// "(name, p. 12)" as answers write it; a name may hold one level of brackets ("manual (1).pdf").
const CITATION = /\(((?:[^()\n]|\([^()\n]*\))+?), p\. (\d+)\)/g;

/** The name as written in the answer's Markdown, its escapes removed. */
const unescapeMarkdown = (text: string) => text.replace(/\\([\\`*_[\]<>#|~])/g, '$1');

export interface CitedDocument {
  /** The file name the answer writes; undefined for a document that cannot be opened. */
  name: string | undefined;
  pages: readonly number[];
}

/**
 * Turns each "(file, p. N)" of an answer that names one of its cited
 * documents into a link the answer's renderer opens. Text naming no cited
 * document stays as it is.
 */
export function linkCitations(markdown: string, cited: readonly CitedDocument[]): string {
  if (cited.every((document) => !document.name)) return markdown;
  return markdown.replace(CITATION, (whole: string, written: string, pageText: string) => {
    const name = unescapeMarkdown(written).trim();
    const page = Number(pageText);
    const matching = cited
      .map((document, index) => ({ document, index }))
      .filter(({ document }) => document.name?.trim() === name);
    if (matching.length === 0 || page < 1) return whole;
    const best = matching.find(({ document }) => document.pages.includes(page)) ?? matching[0];
    return `[${whole}](${HREF_PREFIX}${best.index}-${page})`;
  });
}

/** The document and page a citation link names, or null for any other address. */
export function parseCitationHref(href: string | undefined): { index: number; page: number } | null {
  const match = href ? /^#cite-(\d+)-(\d+)$/.exec(href) : null;
  return match ? { index: Number(match[1]), page: Number(match[2]) } : null;
}
