import { PATHS } from '../frame/paths';

/** Where a document viewer window opens: the document, the page to show first, the text to mark. */
export interface ViewerTarget {
  documentId: number | string;
  page?: number;
  highlights?: string[];
}

const MAX_HIGHLIGHTS = 6;

/** The viewer route for a target; highlights travel as repeated `h` parameters. */
export function documentViewerPath({ documentId, page, highlights = [] }: ViewerTarget): string {
  const params = new URLSearchParams();
  if (page && page > 0) params.set('page', String(page));
  for (const text of highlights.slice(0, MAX_HIGHLIGHTS)) {
    if (text.trim()) params.append('h', text);
  }
  const query = params.toString();
  return `${PATHS.documentViewer.replace(':id', encodeURIComponent(String(documentId)))}${query ? `?${query}` : ''}`;
}

/** Reads a viewer address's page and highlights back. */
export function parseViewerSearch(search: string): { page: number; highlights: string[] } {
  const params = new URLSearchParams(search);
  const page = Number(params.get('page'));
  return { page: Number.isInteger(page) && page > 0 ? page : 1, highlights: params.getAll('h') };
}

/** Opens the document viewer in a window of its own. */
export function openDocumentViewer(target: ViewerTarget): void {
  window.open(documentViewerPath(target), '_blank', 'noopener,noreferrer');
}
