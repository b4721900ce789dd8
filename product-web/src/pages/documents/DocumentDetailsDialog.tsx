import type { ReactNode } from 'react';
import { Eye, FolderOpen, X } from 'lucide-react';
import { formatDateTime } from '../../core/format/dates';
import { PATHS } from '../../core/frame/paths';
import { categoryOf, sizeLabel, type DocumentRow, type DocumentText } from './documentRows';
import { Modal } from '../../components/Modal';
import { getActiveBaseUrl, getCloudBaseUrl, hasCloudApi } from '../../core/settings/endpoints';

/** Where the file is when the service names no path: the local server keeps it in the data folder. */
export const KEPT_HERE_NOTE = "Kept on this computer, in Keelory's data folder (~/.local/share/Keelory/files)";
export const CLOUD_ONLY_NOTE = 'Only in the cloud service so far — use "Sync for offline use" in the sidebar to keep a copy here';

/** Whether the documents listed come from the local server on this computer rather than the cloud. */
function listedFromThisComputer(): boolean {
  return !hasCloudApi() || getActiveBaseUrl() !== getCloudBaseUrl();
}

function DetailBox({ label, icon, wide, children }: { label: string; icon?: ReactNode; wide?: boolean; children: ReactNode }) {
  return (
    <div className={`rounded-xl border border-slate-200 bg-slate-50 p-4 ${wide ? 'sm:col-span-2' : ''}`}>
      <p className="mb-1 flex items-center gap-1.5 text-xs font-semibold uppercase tracking-wider text-slate-500">
        {icon}
        {label}
      </p>
      {children}
    </div>
  );
}

const TEXT_HEADLINES = {
  pending: 'Waiting to be read; the assistant cannot use it yet',
  indexing: 'Being read; the assistant can use it once this is done',
  complete: 'Text read in full',
  partial: 'Text read in part',
  unreadable: 'Text could not be read',
} as const;

const TEXT_TONES: Record<DocumentText['status'], string> = {
  pending: 'text-slate-600',
  indexing: 'text-slate-600',
  complete: 'text-green-700',
  partial: 'text-amber-700',
  unreadable: 'text-red-700',
};

/** Whether the assistant can use this document: how much of its text was read, and how. */
function TextSummary({ text }: { text: DocumentText | null }) {
  if (!text) return <p className="text-sm text-slate-500">Not reported by the service.</p>;
  const tone = TEXT_TONES[text.status];
  const facts = [
    text.pageCount !== null ? `${text.pageCount} ${text.pageCount === 1 ? 'page' : 'pages'}` : null,
    text.sizeBytes !== null ? sizeLabel(text.sizeBytes) : null,
    text.ocrPages.length > 0
      ? `read by text recognition (OCR): ${text.ocrPages.length === 1 ? 'page' : 'pages'} ${text.ocrPages.join(', ')}`
      : null,
  ].filter((fact): fact is string => fact !== null);
  return (
    <div className="space-y-1 text-sm">
      <p className={`font-semibold ${tone}`} data-testid="text-status">
        {TEXT_HEADLINES[text.status]}
      </p>
      {text.detail && <p className="text-slate-700">{text.detail}</p>}
      {facts.length > 0 && <p className="text-slate-500">{facts.join(' · ')}</p>}
    </div>
  );
}

interface DocumentDetailsDialogProps {
  row: DocumentRow;
  onOpen: () => void;
  onClose: () => void;
}

export function DocumentDetailsDialog({ row, onOpen, onClose }: DocumentDetailsDialogProps) {
  return (
    <Modal labelledBy="document-details-title" className="max-w-2xl">
      <div className="mb-5 flex items-start justify-between gap-4">
        <div className="min-w-0">
          <h2 id="document-details-title" className="text-lg font-semibold text-slate-900">
            Document Details
          </h2>
          <p className="truncate text-sm text-slate-500" title={row.name}>
            {row.name}
          </p>
        </div>
        <button
          type="button"
          aria-label="Close details"
          onClick={onClose}
          className="rounded-lg p-1.5 text-slate-400 hover:bg-slate-100 hover:text-slate-700"
        >
          <X className="h-5 w-5" aria-hidden="true" />
        </button>
      </div>
      <div className="grid gap-3 sm:grid-cols-2">
        <DetailBox label="File Name">
          <p className="text-sm font-medium text-slate-900 [overflow-wrap:anywhere]">{row.name}</p>
        </DetailBox>
        <DetailBox label="Upload Date">
          <p className="text-sm text-slate-900">{formatDateTime(new Date(row.timestamp))}</p>
        </DetailBox>
        <DetailBox label="System Category">
          <p className="text-sm text-slate-900">{categoryOf(row)}</p>
        </DetailBox>
        <DetailBox label="Maintenance Link">
          <a href={PATHS.maintenanceHistory} className="text-sm font-medium text-teal-700 underline hover:text-teal-900">
            Open Maintenance History
          </a>
        </DetailBox>
        <DetailBox label="Text" wide>
          <TextSummary text={row.text} />
        </DetailBox>
        <DetailBox label="Local File Path" icon={<FolderOpen className="h-3.5 w-3.5" aria-hidden="true" />} wide>
          {row.localPath ? (
            <p className="select-all font-mono text-xs text-slate-800 [overflow-wrap:anywhere]">{row.localPath}</p>
          ) : (
            <p className="text-sm italic text-slate-500" data-testid="local-file-note">
              {listedFromThisComputer() ? KEPT_HERE_NOTE : CLOUD_ONLY_NOTE}
            </p>
          )}
        </DetailBox>
      </div>
      <div className="mt-6 flex justify-end gap-3">
        <button
          type="button"
          onClick={onOpen}
          // A file still being uploaded is no document yet: there is nothing to open.
          disabled={row.id === null}
          className="flex items-center gap-2 rounded-xl bg-teal-600 disabled:cursor-not-allowed disabled:bg-slate-300 px-4 py-2 text-sm font-semibold text-white hover:bg-teal-700"
        >
          <Eye className="h-4 w-4" aria-hidden="true" />
          Open Document
        </button>
        <button
          type="button"
          onClick={onClose}
          className="rounded-xl border border-slate-200 px-4 py-2 text-sm font-semibold text-slate-700 hover:bg-slate-50"
        >
          Close
        </button>
      </div>
    </Modal>
  );
}
