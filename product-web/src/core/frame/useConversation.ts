import { useCallback, useEffect, useRef, useState } from 'react';
import { useMatch, useNavigate, useLocation } from 'react-router';
import { apiClient, isRecordChanged } from '../api/ApiClient';
import { deleteChatSession, getChatMessages, getChatSessions, sendChatMessage } from '../api/chat';
import type { ChatMessage, ChatMode, ChatSession, SystemTag, UserSettings } from '../api/records';
import { useConnectivitySwitch } from '../settings/useConnectivitySwitch';
import { chatSessionPath, isAtOrBelow, PATHS } from './paths';

interface ConversationInputs {
  isAuthenticated: boolean;
  isOnline: boolean;
  /** Called after a navigation that should close the sidebar on narrow windows. */
  onNavigated: () => void;
}

/** The conversation state the frame owns, and the operations over it. */
export function useConversation({ isAuthenticated, isOnline, onNavigated }: ConversationInputs) {
  const navigate = useNavigate();
  const location = useLocation();
  const chatMatch = useMatch(PATHS.chatSession);
  const routeSessionId = chatMatch?.params.id;

  const [sessions, setSessions] = useState<ChatSession[]>([]);
  const [currentSessionId, setCurrentSessionId] = useState<string | null>(null);
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [isLoading, setIsLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [settings, setSettings] = useState<UserSettings | null>(null);
  const [selectedSystemTag, setSelectedSystemTag] = useState<SystemTag | null>(null);

  // The send operation reads these after awaits; refs keep them current.
  const currentSessionRef = useRef(currentSessionId);
  currentSessionRef.current = currentSessionId;
  const sessionsRef = useRef(sessions);
  sessionsRef.current = sessions;

  const fetchSessions = useCallback(async () => {
    try {
      setSessions(await getChatSessions());
    } catch (failure) {
      console.error('Error in fetchSessions:', failure);
      setError('Failed to load sessions.');
    }
  }, []);

  const fetchSettings = useCallback(() => {
    apiClient
      .getUserSettings()
      .then(setSettings)
      .catch((failure: unknown) => console.error('Failed to fetch settings:', failure));
  }, []);

  const fetchMessages = useCallback(async (sessionId: string) => {
    setIsLoading(true);
    setError(null);
    try {
      setMessages(await getChatMessages(sessionId));
    } catch (failure) {
      console.error('Error in fetchMessages:', failure);
      setError('Failed to load messages for this session.');
      setMessages([]);
    } finally {
      setIsLoading(false);
    }
  }, []);

  // Loading on sign-in: sessions and settings together.
  useEffect(() => {
    if (!isAuthenticated) return;
    void fetchSessions();
    fetchSettings();
  }, [isAuthenticated, fetchSessions, fetchSettings]);

  // The other service holds its own copy of the sessions and settings.
  useConnectivitySwitch(() => {
    if (!isAuthenticated) return;
    void fetchSessions();
    fetchSettings();
  });

  // The address decides the current session; leaving the chat pages ends the selection.
  const onChatPages = isAtOrBelow(location.pathname, PATHS.chat);
  useEffect(() => {
    if (routeSessionId) setCurrentSessionId(routeSessionId);
    else if (!onChatPages) setCurrentSessionId(null);
  }, [routeSessionId, onChatPages]);

  // The id a new chat just received already has its messages in the list.
  const adoptedSessionRef = useRef<string | null>(null);
  useEffect(() => {
    if (currentSessionId && isAuthenticated) {
      if (adoptedSessionRef.current === currentSessionId) {
        adoptedSessionRef.current = null;
        return;
      }
      void fetchMessages(currentSessionId);
    } else {
      setMessages([]);
    }
  }, [currentSessionId, isAuthenticated, fetchMessages]);

  const selectSession = useCallback(
    (sessionId: string) => {
      adoptedSessionRef.current = null;
      setCurrentSessionId(sessionId);
      navigate(chatSessionPath(sessionId));
      onNavigated();
    },
    [navigate, onNavigated],
  );

  const startNewChat = useCallback(() => {
    adoptedSessionRef.current = null;
    setCurrentSessionId(null);
    setMessages([]);
    navigate(PATHS.chat);
    onNavigated();
  }, [navigate, onNavigated]);

  const handleDeleteSession = useCallback(
    async (sessionId: string) => {
      const session = sessionsRef.current.find((candidate) => candidate.session_id === sessionId);
      try {
        await deleteChatSession(session ?? { session_id: sessionId });
        await fetchSessions();
        if (currentSessionRef.current === sessionId) startNewChat();
      } catch (failure) {
        console.error('Error in handleDeleteSession:', failure);
        if (isRecordChanged(failure) && failure instanceof Error) {
          setError(failure.message);
          await fetchSessions();
        } else {
          setError('Failed to delete session.');
        }
      }
    },
    [fetchSessions, startNewChat],
  );

  const handleDeleteAllSessions = useCallback(async () => {
    try {
      await apiClient.clearChatHistory();
      await fetchSessions();
      startNewChat();
    } catch (failure) {
      console.error('Error in handleDeleteAllSessions:', failure);
      setError('Failed to delete all sessions.');
    }
  }, [fetchSessions, startNewChat]);

  const handleSendMessage = useCallback(
    async (text: string) => {
      if (!settings) return;
      setIsLoading(true);
      setError(null);
      const mode: ChatMode = isOnline ? settings.default_mode : 'offline';
      const sessionId = currentSessionRef.current;
      const question: ChatMessage = {
        id: Date.now(),
        session_id: sessionId ?? '',
        content: text,
        role: 'user',
        timestamp: new Date().toISOString(),
      };
      setMessages((previous) => [...previous, question]);
      try {
        const session = sessionId
          ? (sessionsRef.current.find((candidate) => candidate.session_id === sessionId) ?? { session_id: sessionId })
          : null;
        const reply = await sendChatMessage(text, session, mode, selectedSystemTag);
        const answer: ChatMessage = {
          id: Date.now() + 1,
          session_id: reply.session_id,
          content: reply.reply,
          role: 'assistant',
          timestamp: new Date().toISOString(),
          references: reply.references,
        };
        if (!sessionId) {
          adoptedSessionRef.current = reply.session_id;
          setCurrentSessionId(reply.session_id);
          navigate(chatSessionPath(reply.session_id), { replace: true });
          await fetchSessions();
        }
        setMessages((previous) => [...previous, answer]);
      } catch (failure) {
        setError(failure instanceof Error && failure.message ? failure.message : 'Failed to send message.');
        console.error('Error in handleSendMessage:', failure);
        setMessages((previous) => previous.filter((message) => message.id !== question.id));
      } finally {
        setIsLoading(false);
      }
    },
    [settings, isOnline, selectedSystemTag, navigate, fetchSessions],
  );

  // Nobody catches a failed save: the settings simply stay as they were.
  const saveSettings = useCallback(async (changes: Partial<UserSettings>) => {
    setSettings(await apiClient.updateUserSettings(changes));
  }, []);

  return {
    sessions,
    currentSessionId,
    messages,
    isLoading,
    error,
    settings,
    selectedSystemTag,
    setSelectedSystemTag,
    fetchSessions,
    selectSession,
    startNewChat,
    handleDeleteSession,
    handleDeleteAllSessions,
    handleSendMessage,
    saveSettings,
  };
}

export type Conversation = ReturnType<typeof useConversation>;
