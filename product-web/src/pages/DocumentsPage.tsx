import { useRef, useState } from 'react';
import { FolderOpen, RefreshCw } from 'lucide-react';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { Notice } from '../components/Notice';
import PageShell from '../components/PageShell';
import type { SystemTag } from '../core/api/records';
import { CategorySelect } from './documents/CategorySelect';
import { DocumentDetailsDialog } from './documents/DocumentDetailsDialog';
import type { DocumentRow } from './documents/documentRows';
import { DocumentTable } from './documents/DocumentTable';
import { ErrorDialog } from './documents/ErrorDialog';
import { RefusedUploads } from './documents/RefusedUploads';
import { UploadDropArea } from './documents/UploadDropArea';
import { useDocumentLibrary } from './documents/useDocumentLibrary';

export const CHOOSE_CATEGORY_FIRST = 'Choose a Category first, then add the files.';

/** The vessel's library of manuals and technical documents. */
export default function DocumentsPage() {
  const library = useDocumentLibrary();
  const [category, setCategory] = useState<SystemTag | null>(null);
  const [detailsRow, setDetailsRow] = useState<DocumentRow | null>(null);
  const [askCategory, setAskCategory] = useState(false);
  const categoryRef = useRef<HTMLSelectElement>(null);

  const refreshButton = (
    <button
      type="button"
      aria-label="Refresh documents"
      title="Refresh"
      onClick={() => void library.loadDocuments()}
      className="group rounded-xl border border-slate-200 bg-white p-2 text-slate-600 shadow-sm hover:bg-slate-100"
    >
      <RefreshCw className="h-5 w-5 transition-transform duration-300 group-hover:rotate-180" aria-hidden="true" />
    </button>
  );

  return (
    <PageShell
      title="Documents"
      subtitle="Upload and manage your technical documents and manuals."
      icon={FolderOpen}
      iconClassName="bg-teal-600"
      actions={refreshButton}
      bodyClassName="space-y-6"
    >
      <div className="grid gap-4 md:grid-cols-3">
        <CategorySelect
          value={category}
          onChange={(tag) => {
            setCategory(tag);
            setAskCategory(false);
          }}
          problem={askCategory ? CHOOSE_CATEGORY_FIRST : null}
          selectRef={categoryRef}
        />
        <div className="md:col-span-2">
          <UploadDropArea
            ready={category !== null}
            onNotReady={() => {
              setAskCategory(true);
              categoryRef.current?.focus();
            }}
            onFiles={(files) => library.addFiles(files, category)}
          />
        </div>
      </div>
      <RefusedUploads items={library.refused} onDismiss={library.dismissRefused} />
      {library.alreadyHeld.map((text) => (
        <Notice key={text} notice={{ kind: 'warning', text }} />
      ))}
      <DocumentTable rows={library.rows} onShowDetails={setDetailsRow} onDelete={library.requestDelete} />
      {detailsRow && (
        <DocumentDetailsDialog
          row={detailsRow}
          onOpen={() => void library.openDocument(detailsRow)}
          onClose={() => setDetailsRow(null)}
        />
      )}
      {library.pendingDelete && (
        <ConfirmDialog title="Permanently Delete File?" onCancel={library.cancelDelete} onConfirm={library.confirmDelete}>
          <strong className="font-semibold text-slate-900">&quot;{library.pendingDelete.name}&quot;</strong> will be permanently
          deleted. This cannot be undone.
        </ConfirmDialog>
      )}
      {library.errorMessage && <ErrorDialog message={library.errorMessage} onDismiss={library.dismissError} />}
    </PageShell>
  );
}
