import { FileText, LifeBuoy, LogOut, Plus, Wrench } from 'lucide-react';
import { Link, useLocation } from 'react-router';
import { hasCloudApi } from '../../settings/endpoints';
import { isAtOrBelow, PATHS } from '../paths';
import { AccountLink } from './AccountLink';
import { ChatHistoryList } from './ChatHistoryList';
import { CollapsedSidebar } from './CollapsedSidebar';
import { ConnectivityToggle } from './ConnectivityToggle';
import { OfflineSyncButton } from './OfflineSyncButton';
import type { SidebarProps } from './types';

export function Sidebar(props: SidebarProps) {
  const { isOpen, isMobile, toggleSidebar } = props;
  const { pathname } = useLocation();
  const closeOnMobile = () => {
    if (isMobile) toggleSidebar();
  };

  const placement = isMobile
    ? `fixed inset-y-0 left-0 z-40 w-[85vw] max-w-[20rem] transition-transform duration-300 ${isOpen ? 'translate-x-0' : '-translate-x-full'}`
    : `relative shrink-0 transition-[width] duration-300 ${isOpen ? 'w-72' : 'w-[4.5rem]'}`;
  const expanded = isOpen || isMobile;
  // Without a cloud service there is nothing to pull and nothing to be online with.
  const cloudConfigured = hasCloudApi();

  const tile = (active: boolean) =>
    `flex flex-col items-center gap-1 rounded-xl border px-2 py-3 text-xs font-medium ${
      active ? 'border-teal-400/60 bg-teal-400/10 text-white' : 'border-white/10 text-slate-300 hover:bg-white/5'
    }`;

  return (
    <aside className={`${placement} flex h-full flex-col overflow-hidden bg-slate-950 text-slate-200`} aria-label="Sidebar">
      {!expanded ? (
        <CollapsedSidebar toggleSidebar={toggleSidebar} onNewChat={props.onNewChat} />
      ) : (
        <div className="flex h-full flex-col gap-3 p-4">
          <button type="button" onClick={toggleSidebar} className="flex items-center gap-3 rounded-xl p-1 text-left hover:bg-white/5">
            <img src="/Logo_White.png" alt="Keelory AI Logo" className="h-9 w-9 object-contain" />
            <span>
              <span className="block text-lg font-semibold leading-tight text-white">
                Keelory<span className="text-teal-400">AI</span>
              </span>
              <span className="block text-[10px] uppercase tracking-widest text-slate-400">Intelligence Assistant</span>
            </span>
          </button>
          <button
            type="button"
            onClick={props.onNewChat}
            className="flex items-center justify-center gap-2 rounded-xl bg-white px-3 py-2 text-sm font-semibold text-slate-900 hover:bg-slate-100"
          >
            <Plus className="h-4 w-4" aria-hidden="true" />
            New Chat
          </button>
          <div className="grid grid-cols-2 gap-2">
            <Link to={PATHS.documents} onClick={closeOnMobile} className={tile(isAtOrBelow(pathname, PATHS.documents))}>
              <FileText className="h-4 w-4" aria-hidden="true" />
              Upload
            </Link>
            <Link to={PATHS.maintenanceHistory} onClick={closeOnMobile} className={tile(isAtOrBelow(pathname, PATHS.maintenance))}>
              <Wrench className="h-4 w-4" aria-hidden="true" />
              Maintain
            </Link>
          </div>
          <ChatHistoryList
            sessions={props.sessions}
            currentSessionId={props.currentSessionId}
            onSelectSession={props.onSelectSession}
            onDeleteSession={props.onDeleteSession}
            onDeleteAllSessions={props.onDeleteAllSessions}
          />
          <div className="space-y-1 border-t border-white/10 pt-3">
            {cloudConfigured && props.networkAvailable !== false && <OfflineSyncButton />}
            <ConnectivityToggle
              cloudConfigured={cloudConfigured}
              settings={props.settings}
              onToggle={props.onToggle}
              networkAvailable={props.networkAvailable}
              networkChecking={props.networkChecking}
            />
            <Link
              to={PATHS.help}
              onClick={closeOnMobile}
              title="Help (F1)"
              className={`flex items-center gap-3 rounded-lg px-3 py-2 text-sm ${
                pathname === PATHS.help ? 'bg-white/10 text-white' : 'text-slate-300 hover:bg-white/5'
              }`}
            >
              <LifeBuoy className="h-4 w-4" aria-hidden="true" />
              Help
            </Link>
            {props.userEmail && <AccountLink userEmail={props.userEmail} onNavigate={closeOnMobile} />}
            <button
              type="button"
              onClick={() => void props.onSignOut()}
              className="flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm text-slate-300 hover:bg-red-500/10 hover:text-red-300"
            >
              <LogOut className="h-4 w-4" aria-hidden="true" />
              Log Out
            </button>
          </div>
        </div>
      )}
    </aside>
  );
}
