/** Every in-app address, named once. */
export const PATHS = {
  home: '/',
  login: '/login',
  account: '/account',
  profile: '/profile',
  settings: '/settings',
  documents: '/documents',
  help: '/help',
  maintenance: '/maintenance',
  maintenanceHistory: '/maintenance/history',
  maintenanceCalendar: '/maintenance/calendar',
  maintenanceChecklist: '/maintenance/checklist',
  maintenanceAdd: '/maintenance/add',
  serviceLogs: '/servicelogs',
  serviceLogDetail: '/servicelogs/:id',
  serviceLogNew: '/servicelogs/new',
  serviceLogEdit: '/servicelogs/:id/edit',
  reviewTasks: '/review-tasks',
  chat: '/chat',
  chatSession: '/chat/:id',
  documentViewer: '/viewer/:id',
} as const;

export type AppPath = (typeof PATHS)[keyof typeof PATHS];

export const chatSessionPath = (sessionId: string) => `${PATHS.chat}/${sessionId}`;
export const serviceLogPath = (id: number | string) => `${PATHS.serviceLogs}/${id}`;
export const serviceLogEditPath = (id: number | string) => `${PATHS.serviceLogs}/${id}/edit`;

/** True when `pathname` is `base` or lies below it. */
export function isAtOrBelow(pathname: string, base: string): boolean {
  return pathname === base || pathname.startsWith(`${base}/`);
}
