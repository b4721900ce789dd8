import { ExternalLink, FileText } from 'lucide-react';
import type { ChatReference } from '../../core/api/records';
import { isOpenableReference, referenceLabel } from './references';

interface ReferenceChipsProps {
  references: ChatReference[];
  onOpen: (reference: ChatReference) => void;
}

const chipShape = 'inline-flex max-w-full items-center gap-1.5 rounded-full border px-3 py-1.5 text-xs font-medium';

/** The documents an answer cites; openable ones are buttons. */
export function ReferenceChips({ references, onOpen }: ReferenceChipsProps) {
  if (references.length === 0) return null;
  return (
    <div className="mt-5 border-t border-slate-200 pt-3">
      <div className="mb-2 flex items-center justify-between text-[10px] font-semibold uppercase tracking-[0.14em] text-slate-400">
        <span>Referenced Material</span>
        <span>Open PDF</span>
      </div>
      <ul className="flex flex-wrap gap-2" aria-label="Referenced Material">
        {references.map((reference, index) => {
          const label = referenceLabel(reference);
          return (
            <li key={index} className="max-w-full">
              {isOpenableReference(reference) ? (
                <button
                  type="button"
                  title={label}
                  onClick={() => onOpen(reference)}
                  className={`${chipShape} border-slate-200 bg-white text-slate-700 transition-colors hover:border-teal-400 hover:bg-teal-50 hover:text-teal-800`}
                >
                  <FileText className="h-3.5 w-3.5 shrink-0" aria-hidden="true" />
                  <span className="truncate">{label}</span>
                  <ExternalLink className="h-3 w-3 shrink-0 opacity-60" aria-hidden="true" />
                </button>
              ) : (
                <span title={label} className={`${chipShape} border-transparent bg-slate-100 text-slate-500`}>
                  <FileText className="h-3.5 w-3.5 shrink-0" aria-hidden="true" />
                  <span className="truncate">{label}</span>
                </span>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
