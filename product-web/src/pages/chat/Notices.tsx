import { X } from 'lucide-react';

/** The amber notice about a cited document that could not be opened. */
export function ReferenceNotice({ text, onClose }: { text: string; onClose: () => void }) {
  return (
    <div role="alert" className="mb-2 flex items-start gap-3 rounded-xl border border-amber-300 bg-amber-50 px-4 py-2.5 text-sm text-amber-900 shadow-sm">
      <span className="flex-1">{text}</span>
      <button type="button" aria-label="Dismiss" onClick={onClose} className="rounded px-1 text-lg leading-none text-amber-700 hover:text-amber-950">
        ×
      </button>
    </div>
  );
}

/** The frame's last failure, shown until the frame clears it. */
export function ConversationError({ text }: { text: string }) {
  return (
    <div role="alert" className="mb-2 flex items-center gap-2 rounded-xl border border-red-200 bg-red-50 px-4 py-2.5 text-sm text-red-800 shadow-sm">
      <X className="h-4 w-4 shrink-0 text-red-500" aria-hidden="true" />
      {text}
    </div>
  );
}
