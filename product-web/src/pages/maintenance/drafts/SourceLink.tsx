import { FileText } from 'lucide-react';
import type { MaintenanceRecord } from '../../../data/maintenance';

/** What the source cell says: the document's name and page, else the start of its id. */
export function sourceLabel(record: MaintenanceRecord): string {
  const page = record.page_number ? `, p. ${record.page_number}` : '';
  if (record.document_filename) return `${record.document_filename}${page}`;
  if (record.document_id) return `${record.document_id.slice(0, 8)}...${page}`;
  return '';
}

interface SourceLinkProps {
  record: MaintenanceRecord;
  onOpen: (record: MaintenanceRecord) => void;
}

/** The manual a draft was read from, as a button that opens it at that page. */
export function SourceLink({ record, onOpen }: SourceLinkProps) {
  const label = sourceLabel(record);
  if (!record.document_id) return <span className="text-slate-400">Entered by hand</span>;
  return (
    <button
      type="button"
      onClick={() => onOpen(record)}
      title={record.page_number ? `Open the document at page ${record.page_number}` : 'Open the document'}
      className="inline-flex max-w-full items-start gap-1 text-left text-teal-700 underline decoration-teal-300 underline-offset-2 hover:text-teal-900"
    >
      <FileText className="mt-0.5 h-3.5 w-3.5 shrink-0" aria-hidden="true" />
      <span className="[overflow-wrap:anywhere]">{label}</span>
    </button>
  );
}
