import { Menu } from 'lucide-react';

export function MobileTopBar({ onOpenMenu }: { onOpenMenu: () => void }) {
  return (
    <div className="flex h-14 shrink-0 items-center justify-between border-b border-slate-200 bg-white px-3">
      <button
        type="button"
        aria-label="Open menu"
        onClick={onOpenMenu}
        className="flex h-10 w-10 items-center justify-center rounded-lg text-slate-700 hover:bg-slate-100"
      >
        <Menu className="h-5 w-5" aria-hidden="true" />
      </button>
      <img src="/Logo_Blue.png" alt="Keelory AI" className="h-9 w-auto" />
      <span className="h-10 w-10" aria-hidden="true" />
    </div>
  );
}
