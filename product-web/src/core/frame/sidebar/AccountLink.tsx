import { ChevronRight, User } from 'lucide-react';
import { Link, useLocation } from 'react-router';
import { isAtOrBelow, PATHS } from '../paths';

export function isAccountArea(pathname: string): boolean {
  return [PATHS.account, PATHS.profile, PATHS.settings].some((base) => isAtOrBelow(pathname, base));
}

export function AccountLink({ userEmail, onNavigate }: { userEmail: string; onNavigate: () => void }) {
  const { pathname } = useLocation();
  const name = userEmail.includes('@') ? userEmail.slice(0, userEmail.indexOf('@')) : userEmail;
  const active = isAccountArea(pathname);
  return (
    <Link
      to={PATHS.account}
      onClick={onNavigate}
      className={`flex items-center gap-3 rounded-lg px-3 py-2 ${active ? 'bg-white/10 text-white' : 'text-slate-300 hover:bg-white/5'}`}
    >
      <span className="flex h-8 w-8 items-center justify-center rounded-full bg-white/10">
        <User className="h-4 w-4" aria-hidden="true" />
      </span>
      <span className="min-w-0 flex-1">
        <span className="block truncate text-sm font-medium">{name}</span>
        <span className="block text-xs text-slate-500">Account Details</span>
      </span>
      <ChevronRight className="h-4 w-4 text-slate-500" aria-hidden="true" />
    </Link>
  );
}
