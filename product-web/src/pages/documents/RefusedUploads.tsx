import { CircleX, X } from 'lucide-react';
import type { RefusedUpload } from './useDocumentLibrary';

/** Files the library did not take, each with why, until dismissed. They are not documents and are not counted. */
export function RefusedUploads({ items, onDismiss }: { items: RefusedUpload[]; onDismiss: (key: string) => void }) {
  if (items.length === 0) return null;
  return (
    <section aria-labelledby="refused-uploads-title" className="rounded-2xl border border-red-200 bg-red-50 px-4 py-3">
      <h2 id="refused-uploads-title" className="mb-2 text-sm font-semibold text-red-800">
        Refused uploads
      </h2>
      <ul className="space-y-2">
        {items.map((item) => (
          <li key={item.key} data-testid="refused-upload" className="flex items-start gap-2 text-sm text-red-800">
            <CircleX className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
            <span className="min-w-0 flex-1">
              <span className="font-semibold [overflow-wrap:anywhere]">{item.name}</span>: refused. {item.reason}
            </span>
            <button
              type="button"
              aria-label={`Dismiss ${item.name}`}
              title="Dismiss"
              onClick={() => onDismiss(item.key)}
              className="rounded-lg p-1 text-red-700 hover:bg-red-100"
            >
              <X className="h-4 w-4" aria-hidden="true" />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
