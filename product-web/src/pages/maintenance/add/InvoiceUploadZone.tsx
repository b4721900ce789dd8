import { useRef } from 'react';
import { FileUp, Loader2 } from 'lucide-react';

interface InvoiceUploadZoneProps {
  uploading: boolean;
  onFile: (file: File) => void;
}

/** Opens the file picker on click; dimmed and inert while an upload runs. */
export function InvoiceUploadZone({ uploading, onFile }: InvoiceUploadZoneProps) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <div>
      <button
        type="button"
        disabled={uploading}
        onClick={() => input.current?.click()}
        className={`flex w-full flex-col items-center gap-2 rounded-2xl border-2 border-dashed border-slate-300 bg-white px-6 py-8 text-center transition-colors hover:border-teal-500 hover:bg-teal-50/40 ${
          uploading ? 'cursor-wait opacity-60' : ''
        }`}
      >
        {uploading ? (
          <Loader2 className="h-8 w-8 animate-spin text-teal-600" aria-hidden="true" />
        ) : (
          <FileUp className="h-8 w-8 text-teal-600" aria-hidden="true" />
        )}
        <span className="text-sm font-semibold text-slate-900">Upload Service Document</span>
        <span className="text-xs text-slate-500">
          Upload PDF, DOCX, or TXT to extract supplier, invoice number, date, parts, and cost.
        </span>
      </button>
      <input
        ref={input}
        type="file"
        accept=".pdf,.docx,.txt"
        aria-label="Service document"
        disabled={uploading}
        className="hidden"
        onChange={(event) => {
          const file = event.target.files?.[0];
          // The same file picked again must upload again.
          event.target.value = '';
          if (file) onFile(file);
        }}
      />
    </div>
  );
}
