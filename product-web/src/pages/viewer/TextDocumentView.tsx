import { useEffect, useMemo, useRef, useState } from 'react';
import type { DocumentPageText } from '../../core/api/downloads';
import { findAll, findPassage } from './textMatch';
import { ViewerToolbar, type SearchState } from './ViewerToolbar';

interface Props {
  pages: DocumentPageText[];
  initialPage: number;
  highlights: string[];
  onOpenOriginal: () => void;
}

interface Match {
  page: number;
  line: number;
}

const linesOf = (text: string) => text.split('\n').filter((line) => line.trim() !== '');

/** A document without page images (Word, plain text): its text page by page, cited lines marked. */
export function TextDocumentView({ pages, initialPage, highlights, onOpenOriginal }: Props) {
  const lines = useMemo(() => pages.map((page) => linesOf(page.text)), [pages]);
  const startIndex = Math.max(0, pages.findIndex((page) => page.page === initialPage));
  const [pageIndex, setPageIndex] = useState(startIndex);
  const [search, setSearch] = useState<SearchState>({ query: '', matches: 0, current: -1 });
  const [matches, setMatches] = useState<Match[]>([]);
  const scrollRef = useRef<HTMLDivElement>(null);

  const cited = useMemo(() => {
    const marked = new Set<number>();
    const pageLines = lines[startIndex] ?? [];
    for (const passage of highlights) {
      const range = findPassage(pageLines, passage);
      for (let i = range?.first ?? 0; range && i <= range.last; i += 1) marked.add(i);
    }
    return marked;
  }, [lines, startIndex, highlights]);

  const current = search.current >= 0 ? matches[search.current] : undefined;
  useEffect(() => {
    const target = scrollRef.current?.querySelector('[data-found="true"], [data-cited="true"]');
    target?.scrollIntoView?.({ block: 'center' });
  }, [pageIndex, current]);

  const runSearch = (query: string) => {
    const found: Match[] = [];
    if (query.trim()) {
      lines.forEach((pageLines, index) => {
        for (const range of findAll(pageLines, query)) found.push({ page: index, line: range.first });
      });
    }
    const first = found.findIndex((match) => match.page >= pageIndex);
    const at = found.length === 0 ? -1 : Math.max(first, 0);
    setMatches(found);
    setSearch({ query, matches: found.length, current: at });
    if (at >= 0) setPageIndex(found[at].page);
  };
  const step = (direction: 1 | -1) => {
    if (matches.length === 0) return;
    const at = (search.current + direction + matches.length) % matches.length;
    setSearch({ ...search, current: at });
    setPageIndex(matches[at].page);
  };

  const page = pages[pageIndex];
  return (
    <div className="flex h-full flex-col">
      <ViewerToolbar
        page={pageIndex + 1}
        pageCount={Math.max(pages.length, 1)}
        onPage={(wanted) => setPageIndex(Math.min(Math.max(0, wanted - 1), pages.length - 1))}
        search={search}
        onSearch={runSearch}
        onNextMatch={step}
        onOpenOriginal={onOpenOriginal}
      />
      <div ref={scrollRef} className="flex-1 overflow-auto bg-slate-100 p-6">
        <article className="mx-auto max-w-3xl rounded-xl bg-white p-8 text-[15px] leading-7 text-slate-800 shadow" aria-label={`Page ${page?.page ?? 1}`}>
          {!page && <p className="text-slate-500">This document has no readable text.</p>}
          {page && <p className="mb-4 text-xs font-semibold uppercase tracking-widest text-slate-400">Page {page.page}</p>}
          {(lines[pageIndex] ?? []).map((line, index) => {
            const isCited = pageIndex === startIndex && cited.has(index);
            const isFound = current?.page === pageIndex && current.line === index;
            return (
              <p
                key={index}
                data-cited={isCited || undefined}
                data-found={isFound || undefined}
                className={`my-1 rounded px-1 ${isFound ? 'bg-teal-100' : isCited ? 'bg-yellow-200' : ''}`}
              >
                {line}
              </p>
            );
          })}
        </article>
      </div>
    </div>
  );
}
