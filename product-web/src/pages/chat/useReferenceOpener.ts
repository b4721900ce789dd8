import { useCallback, useState } from 'react';
import { fetchDocumentBlob } from '../../core/api/downloads';
import { openDocumentViewer } from '../../core/viewer/viewerLink';
import type { ChatReference } from '../../core/api/records';
import { referenceDocumentId, serviceLogPath } from './references';

export const OPEN_REFERENCE_FAILED =
  'Could not open this document. Please try again or re-upload it from the Documents page.';

/**
 * Opens a cited service log on its page, and a cited document in the viewer's window, at the page asked for (a
 * citation in the answer's text) or else its first cited page, with the
 * sentences cited there marked. The document is fetched first, so that
 * one that is gone becomes the window's amber notice instead of an empty window.
 */
export function useReferenceOpener() {
  const [notice, setNotice] = useState<string | null>(null);

  const openReference = useCallback(async (reference: ChatReference, atPage?: number) => {
    setNotice(null);
    const logPath = serviceLogPath(reference);
    if (logPath) {
      window.open(logPath, '_blank', 'noopener,noreferrer');
      return;
    }
    try {
      const documentId = referenceDocumentId(reference);
      if (!Number.isFinite(documentId)) throw new Error('Invalid document id');
      await fetchDocumentBlob(documentId);
      const page = atPage ?? reference.page_numbers?.[0];
      const highlights = (reference.highlights ?? []).filter((h) => h.page === page).map((h) => h.text);
      openDocumentViewer({ documentId, page, highlights });
    } catch (failure) {
      console.error('Failed to open reference document:', failure);
      setNotice(OPEN_REFERENCE_FAILED);
    }
  }, []);

  const clearNotice = useCallback(() => setNotice(null), []);

  return { notice, clearNotice, openReference };
}
