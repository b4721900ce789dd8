import { useState, type FormEvent } from 'react';
import { ChevronLeft, ChevronRight, ExternalLink, Minus, Plus, Search } from 'lucide-react';

export interface SearchState {
  query: string;
  matches: number;
  current: number; // index of the match shown, -1 when none
}

interface Props {
  page: number;
  pageCount: number;
  onPage: (page: number) => void;
  zoom?: { percent: number; onZoomIn: () => void; onZoomOut: () => void };
  search: SearchState;
  onSearch: (query: string) => void;
  onNextMatch: (step: 1 | -1) => void;
  onOpenOriginal: () => void;
}

const buttonClass =
  'flex h-8 w-8 items-center justify-center rounded-lg border border-slate-200 bg-white text-slate-700 hover:bg-slate-50 disabled:opacity-40';

/** Page navigation, zoom, search and the original file, above the document. */
export function ViewerToolbar({ page, pageCount, onPage, zoom, search, onSearch, onNextMatch, onOpenOriginal }: Props) {
  const [typedPage, setTypedPage] = useState<string | null>(null);
  const [query, setQuery] = useState(search.query);

  const goToTyped = (event: FormEvent) => {
    event.preventDefault();
    const wanted = Number(typedPage);
    if (Number.isInteger(wanted) && wanted >= 1 && wanted <= pageCount) onPage(wanted);
    setTypedPage(null);
  };
  const submitSearch = (event: FormEvent) => {
    event.preventDefault();
    if (query.trim() && query === search.query) onNextMatch(1);
    else onSearch(query);
  };

  return (
    <div className="flex flex-wrap items-center gap-3 border-b border-slate-200 bg-slate-50 px-4 py-2 text-sm text-slate-700">
      <div className="flex items-center gap-1">
        <button type="button" className={buttonClass} aria-label="Previous page" disabled={page <= 1} onClick={() => onPage(page - 1)}>
          <ChevronLeft className="h-4 w-4" aria-hidden="true" />
        </button>
        <form onSubmit={goToTyped} className="flex items-center gap-1">
          <input
            aria-label="Page number"
            className="h-8 w-12 rounded-lg border border-slate-200 px-2 text-center"
            inputMode="numeric"
            value={typedPage ?? String(page)}
            onChange={(event) => setTypedPage(event.target.value)}
            onBlur={() => setTypedPage(null)}
          />
          <span aria-live="polite">of {pageCount}</span>
        </form>
        <button type="button" className={buttonClass} aria-label="Next page" disabled={page >= pageCount} onClick={() => onPage(page + 1)}>
          <ChevronRight className="h-4 w-4" aria-hidden="true" />
        </button>
      </div>
      {zoom && (
        <div className="flex items-center gap-1">
          <button type="button" className={buttonClass} aria-label="Zoom out" onClick={zoom.onZoomOut}>
            <Minus className="h-4 w-4" aria-hidden="true" />
          </button>
          <span className="w-12 text-center" aria-label="Zoom level">{zoom.percent}%</span>
          <button type="button" className={buttonClass} aria-label="Zoom in" onClick={zoom.onZoomIn}>
            <Plus className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
      )}
      <form role="search" onSubmit={submitSearch} className="flex items-center gap-1">
        <div className="relative">
          <Search className="pointer-events-none absolute left-2 top-2 h-4 w-4 text-slate-400" aria-hidden="true" />
          <input
            type="search"
            aria-label="Search in document"
            placeholder="Search in document"
            className="h-8 w-56 rounded-lg border border-slate-200 pl-8 pr-2"
            value={query}
            onChange={(event) => setQuery(event.target.value)}
          />
        </div>
        <button type="button" className={buttonClass} aria-label="Previous match" disabled={search.matches === 0} onClick={() => onNextMatch(-1)}>
          <ChevronLeft className="h-4 w-4" aria-hidden="true" />
        </button>
        <button type="button" className={buttonClass} aria-label="Next match" disabled={search.matches === 0} onClick={() => onNextMatch(1)}>
          <ChevronRight className="h-4 w-4" aria-hidden="true" />
        </button>
        {search.query && (
          <span aria-live="polite" className="min-w-20">
            {search.matches === 0 ? 'No matches' : `${search.current + 1} of ${search.matches}`}
          </span>
        )}
      </form>
      <button type="button" onClick={onOpenOriginal} className="ml-auto flex items-center gap-1 rounded-lg px-2 py-1 text-teal-700 hover:bg-teal-50">
        <ExternalLink className="h-4 w-4" aria-hidden="true" />
        Open original file
      </button>
    </div>
  );
}
