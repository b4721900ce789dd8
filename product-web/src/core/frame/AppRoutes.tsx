import { Suspense, type ReactNode } from 'react';
import { Navigate, Route, Routes } from 'react-router';
import { PageSpinner } from './Spinners';
import type { Conversation } from './useConversation';
import * as Pages from './lazyPages';
import { PATHS } from './paths';

function Lazy({ children }: { children: ReactNode }) {
  return <Suspense fallback={<PageSpinner />}>{children}</Suspense>;
}

/** The signed-in route table; unknown paths go home, replacing the history entry. */
export function AppRoutes({ conversation, networkAvailable = true }: { conversation: Conversation; networkAvailable?: boolean }) {
  const chat = (
    <Lazy>
      <Pages.ChatWindow
        messages={conversation.messages}
        isLoading={conversation.isLoading}
        error={conversation.error}
        onSendMessage={conversation.handleSendMessage}
        selectedSystemTag={conversation.selectedSystemTag}
        setSelectedSystemTag={conversation.setSelectedSystemTag}
      />
    </Lazy>
  );
  const page = (element: ReactNode) => <Lazy>{element}</Lazy>;
  return (
    <Routes>
      <Route path={PATHS.home} element={page(<Pages.HomePage />)} />
      <Route path={PATHS.login} element={page(<Pages.ProductLoginPage />)} />
      <Route path={PATHS.account} element={page(<Pages.AccountPage />)} />
      <Route path={PATHS.profile} element={page(<Pages.AccountPage />)} />
      <Route path={PATHS.settings} element={page(<Pages.SettingsPage onSettingsChange={conversation.saveSettings} networkAvailable={networkAvailable} />)} />
      <Route path={PATHS.documents} element={page(<Pages.DocumentsPage />)} />
      <Route path={PATHS.help} element={page(<Pages.HelpPage />)} />
      <Route path={PATHS.maintenance} element={page(<Pages.MaintenancePage />)} />
      <Route path={PATHS.maintenanceHistory} element={page(<Pages.MaintenanceHistoryPage />)} />
      <Route path={PATHS.maintenanceCalendar} element={page(<Pages.MaintenanceCalendarPage />)} />
      <Route path={PATHS.maintenanceChecklist} element={page(<Pages.MaintenanceChecklistPage />)} />
      <Route path={PATHS.maintenanceAdd} element={page(<Pages.AddMaintenanceRecordPage />)} />
      <Route path={PATHS.serviceLogs} element={page(<Pages.ServiceLogsPage />)} />
      <Route path={PATHS.serviceLogNew} element={page(<Pages.ServiceLogForm />)} />
      <Route path={PATHS.serviceLogDetail} element={page(<Pages.ServiceLogDetailPage />)} />
      <Route path={PATHS.serviceLogEdit} element={page(<Pages.ServiceLogForm />)} />
      <Route path={PATHS.reviewTasks} element={page(<Pages.ReviewTasksPage />)} />
      <Route path={PATHS.chat} element={chat} />
      <Route path={PATHS.chatSession} element={chat} />
      <Route path="*" element={<Navigate to={PATHS.home} replace />} />
    </Routes>
  );
}
