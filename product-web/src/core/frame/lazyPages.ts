import { lazy } from 'react';

// Each page is its own module, fetched the first time its route renders.
export const HomePage = lazy(() => import('../../pages/HomePage'));
export const ProductLoginPage = lazy(() => import('../../pages/ProductLoginPage'));
export const AccountPage = lazy(() => import('../../pages/AccountPage'));
export const SettingsPage = lazy(() => import('../../pages/SettingsPage'));
export const DocumentsPage = lazy(() => import('../../pages/DocumentsPage'));
export const HelpPage = lazy(() => import('../../pages/HelpPage'));
export const MaintenancePage = lazy(() => import('../../pages/MaintenancePage'));
export const MaintenanceHistoryPage = lazy(() => import('../../pages/MaintenanceHistoryPage'));
export const MaintenanceCalendarPage = lazy(() => import('../../pages/MaintenanceCalendarPage'));
export const MaintenanceChecklistPage = lazy(() => import('../../pages/MaintenanceChecklistPage'));
export const AddMaintenanceRecordPage = lazy(() => import('../../pages/AddMaintenanceRecordPage'));
export const ReviewTasksPage = lazy(() => import('../../pages/ReviewTasksPage'));
export const ServiceLogsPage = lazy(() => import('../../pages/ServiceLogsPage'));
export const ServiceLogDetailPage = lazy(() => import('../../pages/ServiceLogDetailPage'));
export const ServiceLogForm = lazy(() => import('../../pages/ServiceLogForm'));
export const ChatWindow = lazy(() => import('../../pages/ChatWindow'));
export const DocumentViewerPage = lazy(() => import('../../pages/DocumentViewerPage'));
