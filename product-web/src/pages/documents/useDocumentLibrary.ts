import { useCallback, useEffect, useRef, useState } from 'react';
import { apiClient, isRecordChanged } from '../../core/api/ApiClient';
import { findBySyncId } from '../../core/api/reidentify';
import { connectivityGeneration } from '../../core/settings/connectivitySwitch';
import { useConnectivitySwitch } from '../../core/settings/useConnectivitySwitch';
import { duplicateOf, uploadDocumentFile } from '../../core/api/documents';
import { fetchDocumentBlob } from '../../core/api/downloads';
import { openDocumentViewer } from '../../core/viewer/viewerLink';
import type { DocumentRecord, SystemTag } from '../../core/api/records';
import { REFUSED_FILES_MESSAGE, sortOutFiles } from './acceptedFiles';
import { isBeingRead, libraryRows, rowForUpload, type DocumentRow } from './documentRows';
import { DEFAULT_UPLOAD_LIMIT_BYTES, refusalReason, tooLargeText } from './uploadLimit';

/** How often the list is read again while the service reads a document's text. */
export const TEXT_STATUS_REFRESH_MS = 2000;

export interface PendingDelete {
  id: number;
  sync_id?: string;
  name: string;
}

/** What the library says of a file it already holds: the upload named the document it is. */
export function alreadyInLibraryText(uploaded: string, existing: string): string {
  return uploaded === existing
    ? `${uploaded} is already in your library.`
    : `${uploaded} is already in your library as ${existing}.`;
}

/** A file the library did not take, shown with why until the owner dismisses it; never a document. */
export interface RefusedUpload {
  key: string;
  name: string;
  reason: string;
}

let refusalCounter = 0;
const refusal = (name: string, reason: string): RefusedUpload => {
  refusalCounter += 1;
  return { key: `refused-${refusalCounter}`, name, reason };
};

/** The library's rows, uploads and deletions, the refused uploads, and the one error message shown over the page. */
export function useDocumentLibrary() {
  const [rows, setRows] = useState<DocumentRow[]>([]);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [pendingDelete, setPendingDelete] = useState<PendingDelete | null>(null);
  // Files of the last choice that the library already held (none stored again).
  const [alreadyHeld, setAlreadyHeld] = useState<string[]>([]);
  const [refused, setRefused] = useState<RefusedUpload[]>([]);
  // The service's own limit when it says; a file over it is refused before it is sent.
  const [limitBytes, setLimitBytes] = useState(DEFAULT_UPLOAD_LIMIT_BYTES);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  /** Reads the list again; answers what the service listed, or null when the read failed. */
  const loadDocuments = useCallback(async (): Promise<DocumentRecord[] | null> => {
    const generation = connectivityGeneration();
    try {
      const records = await apiClient.getDocuments();
      if (generation !== connectivityGeneration()) return null;
      // Rows of running uploads are replaced: the service may already list the file.
      if (mounted.current) setRows(libraryRows(records));
      return records;
    } catch (failure) {
      console.error('Failed to fetch documents:', failure);
      if (mounted.current && generation === connectivityGeneration()) setErrorMessage('Could not load documents from the server.');
      return null;
    }
  }, []);

  useEffect(() => {
    void loadDocuments();
    apiClient
      .getSystemInfo()
      .then((info) => {
        const limit = info?.max_upload_bytes;
        if (mounted.current && typeof limit === 'number' && limit > 0) setLimitBytes(limit);
      })
      .catch(() => undefined);
  }, [loadDocuments]);

  // The other service lists other ids: a deletion being confirmed follows its
  // document by sync_id, and is dropped when that service does not hold it.
  useConnectivitySwitch(() => {
    void loadDocuments().then((records) => {
      if (!records || !mounted.current) return;
      setPendingDelete((pending) => {
        const found = pending && findBySyncId(records, pending.sync_id);
        return found ? { ...pending, id: found.id } : null;
      });
    });
  });

  // Uploads are answered before their text is read: while any document is
  // still being read, the list is read again until it says how that went.
  const reading = rows.some(isBeingRead);
  useEffect(() => {
    if (!reading) return undefined;
    const timer = window.setTimeout(() => void loadDocuments(), TEXT_STATUS_REFRESH_MS);
    return () => window.clearTimeout(timer);
  }, [reading, rows, loadDocuments]);

  const updateRow = useCallback((key: string, changes: Partial<DocumentRow>) => {
    setRows((current) => current.map((row) => (row.key === key ? { ...row, ...changes } : row)));
  }, []);

  const uploadRow = useCallback(
    async (row: DocumentRow, system: SystemTag) => {
      const { file } = row;
      if (!file) return;
      updateRow(row.key, { status: 'uploading' });
      try {
        const existing = duplicateOf(await uploadDocumentFile(file, system));
        updateRow(row.key, { status: 'complete' });
        if (existing && mounted.current) {
          const text = alreadyInLibraryText(file.name, existing.filename);
          setAlreadyHeld((current) => [...current, text]);
        }
        await loadDocuments();
      } catch (failure) {
        console.error('Error processing files:', failure);
        // A refused file is no document: its row goes, and the refusal says why.
        setRows((current) => current.filter((other) => other.key !== row.key));
        if (mounted.current) setRefused((current) => [...current, refusal(row.name, refusalReason(failure, file, limitBytes))]);
      }
    },
    [loadDocuments, updateRow, limitBytes],
  );

  /**
   * Adds the accepted files as new rows at the top and uploads them side by
   * side. Nothing is taken without a category; files of another type or over
   * the limit are refused at once, the others still sent.
   */
  const addFiles = useCallback(
    (files: readonly File[], system: SystemTag | null) => {
      if (!system || files.length === 0) return;
      const { accepted, refused: wrongType } = sortOutFiles(files);
      const fitting = accepted.filter((file) => file.size <= limitBytes);
      const tooLarge = accepted.filter((file) => file.size > limitBytes);
      const refusals = [
        ...wrongType.map((file) => refusal(file.name, REFUSED_FILES_MESSAGE)),
        ...tooLarge.map((file) => refusal(file.name, tooLargeText(limitBytes))),
      ];
      if (refusals.length > 0) setRefused((current) => [...current, ...refusals]);
      if (fitting.length === 0) return;
      setAlreadyHeld([]);
      const newRows = fitting.map((file) => rowForUpload(file, system));
      setRows((current) => [...newRows, ...current]);
      for (const row of newRows) void uploadRow(row, system);
    },
    [uploadRow, limitBytes],
  );

  /** Stored documents are deleted after confirmation. */
  const requestDelete = useCallback((row: DocumentRow) => {
    if (row.id !== null) setPendingDelete({ id: row.id, sync_id: row.syncId, name: row.name });
  }, []);

  const confirmDelete = useCallback(async () => {
    if (!pendingDelete) return;
    try {
      await apiClient.deleteDocument(pendingDelete);
      setPendingDelete(null);
      await loadDocuments();
    } catch (failure) {
      console.error('Failed to delete document:', failure);
      if (isRecordChanged(failure) && failure instanceof Error) {
        // The list named another document than the service holds under that id.
        setPendingDelete(null);
        setErrorMessage(failure.message);
        await loadDocuments();
      } else {
        setErrorMessage('Could not delete the document from both local and cloud storage.');
      }
    }
  }, [pendingDelete, loadDocuments]);

  const openDocument = useCallback(async (row: DocumentRow) => {
    if (row.id === null) return;
    try {
      await fetchDocumentBlob(row.id);
      openDocumentViewer({ documentId: row.id });
    } catch (failure) {
      console.error('Failed to open document:', failure);
      setErrorMessage('Unable to open this file preview right now.');
    }
  }, []);

  return {
    rows,
    alreadyHeld,
    refused,
    dismissRefused: (key: string) => setRefused((current) => current.filter((item) => item.key !== key)),
    errorMessage,
    dismissError: () => setErrorMessage(null),
    pendingDelete,
    cancelDelete: () => setPendingDelete(null),
    requestDelete,
    confirmDelete,
    loadDocuments,
    addFiles,
    openDocument,
  };
}
