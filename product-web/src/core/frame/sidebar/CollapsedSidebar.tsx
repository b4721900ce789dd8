import { FileText, Home, LifeBuoy, Plus, User, Wrench } from 'lucide-react';
import { Link, useLocation } from 'react-router';
import { isAtOrBelow, PATHS } from '../paths';
import { isAccountArea } from './AccountLink';

interface CollapsedSidebarProps {
  toggleSidebar: () => void;
  onNewChat: () => void;
}

const iconLink = (active: boolean) =>
  `flex h-11 w-11 items-center justify-center rounded-xl ${active ? 'bg-white/15 text-white' : 'text-slate-400 hover:bg-white/5 hover:text-white'}`;

export function CollapsedSidebar({ toggleSidebar, onNewChat }: CollapsedSidebarProps) {
  const { pathname } = useLocation();
  return (
    <div className="flex h-full flex-col items-center gap-2 py-4">
      <button type="button" onClick={toggleSidebar} aria-label="Expand sidebar" className="mb-2 rounded-xl p-1 hover:bg-white/5">
        <img src="/Logo_White.png" alt="Keelory AI Logo" className="h-9 w-9 object-contain" />
      </button>
      <Link to={PATHS.home} aria-label="Home" className={iconLink(pathname === PATHS.home)}>
        <Home className="h-5 w-5" aria-hidden="true" />
      </Link>
      <span className="my-1 h-px w-8 bg-white/10" aria-hidden="true" />
      <button type="button" onClick={onNewChat} aria-label="New Chat" className={iconLink(false)}>
        <Plus className="h-5 w-5" aria-hidden="true" />
      </button>
      <Link to={PATHS.documents} aria-label="Documents" className={iconLink(isAtOrBelow(pathname, PATHS.documents))}>
        <FileText className="h-5 w-5" aria-hidden="true" />
      </Link>
      <Link to={PATHS.maintenanceHistory} aria-label="Maintenance" className={iconLink(isAtOrBelow(pathname, PATHS.maintenance))}>
        <Wrench className="h-5 w-5" aria-hidden="true" />
      </Link>
      <span className="flex-1" />
      <Link to={PATHS.help} aria-label="Help" title="Help (F1)" className={iconLink(pathname === PATHS.help)}>
        <LifeBuoy className="h-5 w-5" aria-hidden="true" />
      </Link>
      <Link to={PATHS.account} aria-label="Account" className={iconLink(isAccountArea(pathname))}>
        <User className="h-5 w-5" aria-hidden="true" />
      </Link>
    </div>
  );
}
