import { useCallback, useEffect, useRef, useState } from 'react';
import { fetchPageWords } from '../../core/api/downloads';
import { renderPage, type PDFDocumentProxy } from './pdfPages';
import { citedBoxes, scanWordsOf, type MarkBox } from './scanMarks';
import { pageStrings } from './pdfText';
import { findAll, findPassage, type PieceRange } from './textMatch';
import { ViewerToolbar, type SearchState } from './ViewerToolbar';
import './textLayer.css';

interface Props {
  /** The document's id at the local server, which holds a scanned page's recognised words. */
  documentId: string;
  pdf: PDFDocumentProxy;
  initialPage: number;
  highlights: string[];
  onOpenOriginal: () => void;
  onFailure: (failure: unknown) => void;
}

interface Match {
  page: number;
  range: PieceRange;
}

const ZOOM_STEPS = [0.5, 0.75, 1, 1.25, 1.5, 2, 3];

function mark(divs: HTMLElement[], range: PieceRange, className: string): HTMLElement | undefined {
  for (let i = range.first; i <= range.last; i += 1) divs[i]?.classList.add(className);
  return divs[range.first];
}

/** A PDF, one page at a time, drawn by pdf.js with its text laid over it. */
export default function PdfDocumentView({ documentId, pdf, initialPage, highlights, onOpenOriginal, onFailure }: Props) {
  const [page, setPage] = useState(Math.min(Math.max(1, initialPage), pdf.numPages));
  const [zoomIndex, setZoomIndex] = useState(3);
  const [search, setSearch] = useState<SearchState>({ query: '', matches: 0, current: -1 });
  const [matches, setMatches] = useState<Match[]>([]);
  // Over a scanned page, which has no text to mark: boxes over the cited words.
  const [scanMarks, setScanMarks] = useState<MarkBox[]>([]);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const textRef = useRef<HTMLDivElement>(null);
  const stringsCache = useRef(new Map<number, string[]>());

  const pageRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    pageRef.current?.querySelector('.scan-cited')?.scrollIntoView?.({ block: 'center' });
  }, [scanMarks]);

  const current = search.current >= 0 ? matches[search.current] : undefined;
  useEffect(() => {
    if (!canvasRef.current || !textRef.current) return;
    let cancelled = false;
    let cancelRender = () => {};
    const canvas = canvasRef.current;
    const text = textRef.current;
    setScanMarks([]);
    (async () => {
      const pdfPage = await pdf.getPage(page);
      if (cancelled) return;
      const rendered = await renderPage(pdfPage, ZOOM_STEPS[zoomIndex], canvas, text);
      cancelRender = rendered.cancel;
      if (cancelled) return;
      const strings = await pageStrings(pdfPage);
      stringsCache.current.set(page, strings);
      // The cited passages are marked on the page they were cited from.
      let first: HTMLElement | undefined;
      if (page === initialPage) {
        for (const passage of highlights) {
          const range = findPassage(strings, passage);
          const element = range ? mark(rendered.textDivs, range, 'cited') : undefined;
          first = first ?? element;
        }
      }
      if (current && current.page === page) first = mark(rendered.textDivs, current.range, 'found') ?? first;
      first?.scrollIntoView?.({ block: 'center' });
      // A scanned page: the passage is found among the words recognised on
      // its image. Without them the page is still shown, only unmarked.
      if (page === initialPage && highlights.length > 0 && strings.join('').trim() === '') {
        const words = scanWordsOf(await fetchPageWords(documentId, page).catch(() => null));
        if (!cancelled) setScanMarks(citedBoxes(words, highlights));
      }
    })().catch((failure: unknown) => {
      if (!cancelled && !(failure instanceof Error && failure.name === 'RenderingCancelledException')) onFailure(failure);
    });
    return () => {
      cancelled = true;
      cancelRender();
    };
  }, [documentId, pdf, page, zoomIndex, highlights, initialPage, current, onFailure]);

  const runSearch = useCallback(
    async (query: string) => {
      if (!query.trim()) {
        setMatches([]);
        setSearch({ query, matches: 0, current: -1 });
        return;
      }
      const found: Match[] = [];
      for (let number = 1; number <= pdf.numPages; number += 1) {
        let strings = stringsCache.current.get(number);
        if (!strings) {
          strings = await pageStrings(await pdf.getPage(number));
          stringsCache.current.set(number, strings);
        }
        for (const range of findAll(strings, query)) found.push({ page: number, range });
      }
      const first = found.findIndex((match) => match.page >= page);
      const index = found.length === 0 ? -1 : Math.max(first, 0);
      setMatches(found);
      setSearch({ query, matches: found.length, current: index });
      if (index >= 0) setPage(found[index].page);
    },
    [pdf, page],
  );

  const step = (direction: 1 | -1) => {
    if (matches.length === 0) return;
    const index = (search.current + direction + matches.length) % matches.length;
    setSearch({ ...search, current: index });
    setPage(matches[index].page);
  };

  const pageCount = pdf.numPages;
  return (
    <div className="flex h-full flex-col">
      <ViewerToolbar
        page={page}
        pageCount={pageCount}
        onPage={(wanted) => setPage(Math.min(Math.max(1, wanted), pageCount))}
        zoom={{
          percent: Math.round(ZOOM_STEPS[zoomIndex] * 100),
          onZoomIn: () => setZoomIndex((i) => Math.min(i + 1, ZOOM_STEPS.length - 1)),
          onZoomOut: () => setZoomIndex((i) => Math.max(i - 1, 0)),
        }}
        search={search}
        onSearch={(query) => void runSearch(query)}
        onNextMatch={step}
        onOpenOriginal={onOpenOriginal}
      />
      <div className="flex-1 overflow-auto bg-slate-200 p-6" data-testid="viewer-scroll">
        <div ref={pageRef} className="relative mx-auto w-fit bg-white shadow-lg" data-testid="pdf-page" data-page={page}>
          <canvas ref={canvasRef} aria-label={`Page ${page}`} role="img" />
          <div ref={textRef} className="textLayer" />
          {scanMarks.map((box, index) => (
            <div
              key={index}
              className="scan-cited"
              data-testid="scan-cited"
              style={{ left: `${box.left * 100}%`, top: `${box.top * 100}%`, width: `${box.width * 100}%`, height: `${box.height * 100}%` }}
            />
          ))}
        </div>
      </div>
    </div>
  );
}
