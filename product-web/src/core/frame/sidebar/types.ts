import type { ChatSession, UserSettings } from '../../api/records';

export interface SidebarProps {
  isOpen: boolean;
  isMobile: boolean;
  toggleSidebar: () => void;
  sessions: ChatSession[];
  currentSessionId: string | null;
  onSelectSession: (sessionId: string) => void;
  onNewChat: () => void;
  onDeleteSession: (sessionId: string) => Promise<void>;
  onDeleteAllSessions: () => Promise<void>;
  settings: UserSettings | null;
  onToggle: (changes: Partial<UserSettings>) => Promise<void>;
  onSignOut: () => Promise<void>;
  userEmail?: string;
  networkAvailable?: boolean;
  networkChecking?: boolean;
}
