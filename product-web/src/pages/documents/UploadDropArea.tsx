import { useRef, useState, type DragEvent } from 'react';
import { CloudUpload } from 'lucide-react';
import { FILE_CHOOSER_ACCEPT } from './acceptedFiles';

interface UploadDropAreaProps {
  onFiles: (files: File[]) => void;
  /** False until what the files need (their category) is chosen: the chooser then stays shut. */
  ready: boolean;
  onNotReady: () => void;
}

/** The dashed drop area; a click opens the system's file chooser once the files can be taken. */
export function UploadDropArea({ onFiles, ready, onNotReady }: UploadDropAreaProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  const [isDragOver, setIsDragOver] = useState(false);

  const suppress = (event: DragEvent) => {
    event.preventDefault();
    event.stopPropagation();
  };

  return (
    <div className="flex flex-col gap-2">
      <span className="text-sm font-semibold text-slate-700" id="upload-documents-label">
        Upload Documents
      </span>
      <button
        type="button"
        aria-labelledby="upload-documents-label"
        data-testid="upload-drop-area"
        onClick={() => (ready ? inputRef.current?.click() : onNotReady())}
        onDragEnter={(event) => {
          suppress(event);
          setIsDragOver(true);
        }}
        onDragOver={(event) => {
          suppress(event);
          setIsDragOver(true);
        }}
        onDragLeave={(event) => {
          suppress(event);
          setIsDragOver(false);
        }}
        onDrop={(event) => {
          suppress(event);
          setIsDragOver(false);
          if (ready) onFiles(Array.from(event.dataTransfer.files));
          else onNotReady();
        }}
        className={`flex flex-col items-center justify-center gap-1 rounded-xl border-2 border-dashed px-4 py-6 text-center transition-all ${
          isDragOver ? 'scale-[0.98] border-teal-500 bg-teal-50' : 'border-slate-300 bg-white hover:border-slate-400'
        }`}
      >
        <CloudUpload className={`h-8 w-8 ${isDragOver ? 'text-teal-600' : 'text-slate-400'}`} aria-hidden="true" />
        <span className="text-sm font-medium text-slate-700">Drop files here or click to browse</span>
        <span className="text-xs text-slate-500">PDF, DOCX, TXT supported</span>
      </button>
      <input
        ref={inputRef}
        type="file"
        multiple
        accept={FILE_CHOOSER_ACCEPT}
        className="hidden"
        data-testid="document-file-input"
        onChange={(event) => {
          const files = Array.from(event.target.files ?? []);
          // Clearing lets the same file be chosen again after a failure.
          event.target.value = '';
          if (files.length > 0) onFiles(files);
        }}
      />
    </div>
  );
}
