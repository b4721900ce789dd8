import { useState } from 'react';
import { Check, ChevronDown } from 'lucide-react';
import { SYSTEM_TAGS, type SystemTag } from '../../core/api/records';

export const ALL_SYSTEMS_LABEL = 'Default (All Systems)';

interface SystemSelectorProps {
  selected: SystemTag | null;
  onSelect: (tag: SystemTag | null) => void;
}

const OPTIONS: { tag: SystemTag | null; label: string }[] = [
  { tag: null, label: ALL_SYSTEMS_LABEL },
  ...SYSTEM_TAGS.map((tag) => ({ tag, label: tag })),
];

/** Picks the vessel system the next question is about; the menu opens on hover. */
export function SystemSelector({ selected, onSelect }: SystemSelectorProps) {
  const [open, setOpen] = useState(false);
  return (
    <div className="relative" onMouseEnter={() => setOpen(true)} onMouseLeave={() => setOpen(false)}>
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((shown) => !shown)}
        className="flex items-center gap-2 rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm font-semibold text-slate-800 shadow-sm hover:border-slate-300"
      >
        {selected ?? 'Select System'}
        <ChevronDown className="h-4 w-4 text-slate-500" aria-hidden="true" />
      </button>
      {open && (
        // The padding bridges the gap so the pointer can reach the menu without closing it.
        <div className="absolute left-0 top-full z-30 pt-1">
          <ul role="menu" className="w-56 rounded-xl border border-slate-200 bg-white p-1 shadow-lg">
            {OPTIONS.map(({ tag, label }) => (
              <li key={label} role="none">
                <button
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    onSelect(tag);
                    setOpen(false);
                  }}
                  className="flex w-full items-center justify-between rounded-lg px-3 py-2 text-left text-sm text-slate-700 hover:bg-slate-100"
                >
                  {label}
                  {tag === selected && <Check className="h-4 w-4 text-teal-600" aria-hidden="true" />}
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
