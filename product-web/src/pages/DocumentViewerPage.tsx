import { Suspense, lazy, useCallback, useEffect, useMemo, useState } from 'react';
import { matchPath, useLocation } from 'react-router';
import { Loader2 } from 'lucide-react';
import { fetchDocumentBlob, fetchDocumentText, type DocumentPageText } from '../core/api/downloads';
import { openBlobInNewWindow } from '../core/api/openBlob';
import { PATHS } from '../core/frame/paths';
import { parseViewerSearch } from '../core/viewer/viewerLink';
import type { PDFDocumentProxy } from './viewer/pdfPages';
import { TextDocumentView } from './viewer/TextDocumentView';

// pdf.js is loaded with the first PDF shown, not with the application.
const PdfDocumentView = lazy(() => import('./viewer/PdfDocumentView'));

export const VIEWER_FAILED = 'Could not open this document. Please try again or re-upload it from the Documents page.';

type Loaded =
  | { kind: 'loading' }
  | { kind: 'failed' }
  | { kind: 'pdf'; blob: Blob; pdf: PDFDocumentProxy }
  | { kind: 'text'; blob: Blob; pages: DocumentPageText[] };

async function isPdf(blob: Blob): Promise<boolean> {
  if (blob.type === 'application/pdf') return true;
  return (await blob.slice(0, 5).text()) === '%PDF-';
}

/**
 * A document in a window of its own, opened at the cited page with the cited
 * passage marked: PDFs drawn page by page, other documents as their text.
 */
export default function DocumentViewerPage() {
  // Read from the address itself: the frame shows this page outside its route table.
  const location = useLocation();
  const id = matchPath(PATHS.documentViewer, location.pathname)?.params.id ?? '';
  const { page, highlights } = useMemo(() => parseViewerSearch(location.search), [location.search]);
  const [loaded, setLoaded] = useState<Loaded>({ kind: 'loading' });

  const fail = useCallback((failure: unknown) => {
    console.error('Failed to show document:', failure);
    setLoaded({ kind: 'failed' });
  }, []);

  useEffect(() => {
    let cancelled = false;
    let opened: PDFDocumentProxy | null = null;
    document.title = 'Document - Keelory AI';
    (async () => {
      if (!id) throw new Error('No document id');
      const blob = await fetchDocumentBlob(id);
      let next: Loaded;
      if (await isPdf(blob)) {
        const { openPdf } = await import('./viewer/pdfPages');
        opened = await openPdf(await blob.arrayBuffer());
        next = { kind: 'pdf', blob, pdf: opened };
      } else {
        next = { kind: 'text', blob, pages: await fetchDocumentText(id) };
      }
      if (!cancelled) setLoaded(next);
    })().catch((failure: unknown) => !cancelled && fail(failure));
    return () => {
      cancelled = true;
      void opened?.destroy();
    };
  }, [id, fail]);

  return (
    <div className="flex h-dvh w-full flex-col bg-white">
      {loaded.kind === 'loading' && (
        <div className="flex flex-1 items-center justify-center" role="status" aria-label="Loading document">
          <Loader2 className="h-8 w-8 animate-spin text-slate-400" aria-hidden="true" />
        </div>
      )}
      {loaded.kind === 'failed' && (
        <div className="m-8 rounded-xl border border-amber-200 bg-amber-50 px-4 py-3 text-sm text-amber-800" role="alert">
          {VIEWER_FAILED}
        </div>
      )}
      {loaded.kind === 'pdf' && (
        <Suspense fallback={null}>
          <PdfDocumentView
            documentId={id}
            pdf={loaded.pdf}
            initialPage={page}
            highlights={highlights}
            onOpenOriginal={() => openBlobInNewWindow(loaded.blob, page)}
            onFailure={fail}
          />
        </Suspense>
      )}
      {loaded.kind === 'text' && (
        <TextDocumentView
          pages={loaded.pages}
          initialPage={page}
          highlights={highlights}
          onOpenOriginal={() => openBlobInNewWindow(loaded.blob)}
        />
      )}
    </div>
  );
}
