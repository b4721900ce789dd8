import { Suspense, useCallback } from 'react';
import { Navigate, matchPath, useLocation } from 'react-router';
import { PanelLeftOpen } from 'lucide-react';
import { FullScreenSpinner, PageSpinner } from './Spinners';
import { useProductAuth } from '../identity/authContext';
import { signOutUser } from '../identity/signOut';
import { useMaintenanceReminders } from '../reminders/useMaintenanceReminders';
import { useServiceStatus } from '../settings/useServiceStatus';
import { AppRoutes } from './AppRoutes';
import { DocumentViewerPage, HelpPage, ProductLoginPage } from './lazyPages';
import { MobileTopBar } from './MobileTopBar';
import { PATHS } from './paths';
import { Sidebar } from './sidebar/Sidebar';
import { useConversation } from './useConversation';
import { useHelpKey } from './useHelpKey';
import { useLastPlace } from './lastPlace';
import { useResponsiveLayout } from './useResponsiveLayout';

/** The outermost screen: spinner, sign-in page or the signed-in layout. */
export function AppFrame() {
  const auth = useProductAuth();
  const location = useLocation();
  const { isOnline, checking } = useServiceStatus();
  const layout = useResponsiveLayout();
  const conversation = useConversation({
    isAuthenticated: auth.isAuthenticated,
    isOnline,
    onNavigated: layout.closeSidebarOnMobile,
  });

  useMaintenanceReminders(conversation.settings, auth.isAuthenticated ? auth.user?.profile.sub : undefined);

  const signOut = useCallback(() => signOutUser(auth), [auth]);
  useHelpKey();
  useLastPlace(auth.isAuthenticated ? auth.user?.profile.sub : undefined);

  if (auth.isLoading) return <FullScreenSpinner />;

  if (!auth.isAuthenticated) {
    // Help is open to everyone: resetting a password is explained there.
    if (location.pathname === PATHS.help) {
      return (
        <div className="h-dvh w-full">
          <Suspense fallback={<PageSpinner />}>
            <HelpPage signedOut />
          </Suspense>
        </div>
      );
    }
    if (location.pathname !== PATHS.login) return <Navigate to={PATHS.login} replace />;
    return (
      <div className="h-dvh w-full overflow-y-auto">
        <Suspense fallback={<PageSpinner />}>
          <ProductLoginPage />
        </Suspense>
      </div>
    );
  }

  // A document viewer is a window of its own: the document alone, no sidebar.
  if (matchPath(PATHS.documentViewer, location.pathname)) {
    return (
      <Suspense fallback={<FullScreenSpinner />}>
        <DocumentViewerPage />
      </Suspense>
    );
  }

  const { isMobile, isSidebarOpen, toggleSidebar } = layout;
  return (
    <div className="flex h-dvh w-full overflow-hidden bg-white">
      {isMobile && isSidebarOpen && (
        <div
          data-testid="sidebar-backdrop"
          className="fixed inset-0 z-30 bg-slate-900/40 backdrop-blur-sm"
          onClick={toggleSidebar}
          aria-hidden="true"
        />
      )}
      <Sidebar
        isOpen={isSidebarOpen}
        isMobile={isMobile}
        toggleSidebar={toggleSidebar}
        sessions={conversation.sessions}
        currentSessionId={conversation.currentSessionId}
        onSelectSession={conversation.selectSession}
        onNewChat={conversation.startNewChat}
        onDeleteSession={conversation.handleDeleteSession}
        onDeleteAllSessions={conversation.handleDeleteAllSessions}
        settings={conversation.settings}
        onToggle={conversation.saveSettings}
        onSignOut={signOut}
        userEmail={auth.user?.profile.email || undefined}
        networkAvailable={isOnline}
        networkChecking={checking}
      />
      <main className="relative flex min-w-0 flex-1 flex-col">
        {!isMobile && !isSidebarOpen && (
          <button
            type="button"
            aria-label="Open sidebar"
            onClick={toggleSidebar}
            className="absolute left-3 top-3 z-20 flex h-10 w-10 items-center justify-center rounded-xl border border-slate-200 bg-white text-slate-700 shadow-sm hover:bg-slate-50"
          >
            <PanelLeftOpen className="h-5 w-5" aria-hidden="true" />
          </button>
        )}
        {isMobile && <MobileTopBar onOpenMenu={toggleSidebar} />}
        <div className="min-h-0 flex-1 overflow-hidden bg-white">
          <AppRoutes conversation={conversation} networkAvailable={isOnline} />
        </div>
      </main>
    </div>
  );
}
