import type { ChatMessage, SystemTag, UserSettings } from '../api/records';

/** What the frame hands the chat window on both chat routes. */
export interface ChatWindowProps {
  messages: ChatMessage[];
  isLoading: boolean;
  error: string | null;
  onSendMessage: (text: string) => Promise<void>;
  selectedSystemTag: SystemTag | null;
  setSelectedSystemTag: (tag: SystemTag | null) => void;
}

export interface SettingsPageProps {
  onSettingsChange: (settings: Partial<UserSettings>) => Promise<void>;
  /** The frame's probe: the cloud answers (the sidebar's Online). */
  networkAvailable?: boolean;
}
