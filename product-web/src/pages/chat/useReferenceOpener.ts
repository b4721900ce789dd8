import { useCallback, useState } from 'react';
import { fetchDocumentBlob } from '../../core/api/downloads';
import { openBlobInNewWindow } from '../../core/api/openBlob';
import type { ChatReference } from '../../core/api/records';
import { referenceDocumentId } from './references';

export const OPEN_REFERENCE_FAILED =
  'Could not open this document. Please try again or re-upload it from the Documents page.';

/** Opens cited documents in a new window; a failure becomes the window's amber notice. */
export function useReferenceOpener() {
  const [notice, setNotice] = useState<string | null>(null);

  const openReference = useCallback(async (reference: ChatReference) => {
    setNotice(null);
    try {
      const documentId = referenceDocumentId(reference);
      if (!Number.isFinite(documentId)) throw new Error('Invalid document id');
      openBlobInNewWindow(await fetchDocumentBlob(documentId));
    } catch (failure) {
      console.error('Failed to open reference document:', failure);
      setNotice(OPEN_REFERENCE_FAILED);
    }
  }, []);

  const clearNotice = useCallback(() => setNotice(null), []);

  return { notice, clearNotice, openReference };
}
