import { apiClient, newActionKey } from './ApiClient';
import type { ChatExchange, ChatMessage, ChatMode, ChatReply, ChatSession, SystemTag } from './records';

export function getChatSessions(): Promise<ChatSession[]> {
  return apiClient.get<ChatSession[]>('/chat/history/sessions/');
}

/** Two messages per exchange (question, then answer) with ids 1..2n in order. */
export function flattenExchanges(sessionId: string, exchanges: ChatExchange[]): ChatMessage[] {
  return exchanges.flatMap((exchange, i): ChatMessage[] => {
    const timestamp = exchange.timestamp ?? new Date().toISOString();
    return [
      { id: 2 * i + 1, session_id: sessionId, content: exchange.message, role: 'user', timestamp },
      {
        id: 2 * i + 2,
        session_id: sessionId,
        content: exchange.reply,
        role: 'assistant',
        references: exchange.references ?? [],
        timestamp,
      },
    ];
  });
}

export async function getChatMessages(sessionId: string): Promise<ChatMessage[]> {
  const exchanges = await apiClient.get<ChatExchange[]>(`/chat/history/${sessionId}`);
  return flattenExchanges(sessionId, exchanges);
}

export async function deleteChatSession(session: Pick<ChatSession, 'session_id' | 'sync_id'>): Promise<void> {
  await apiClient.delete(`/chat/history/${session.session_id}`, { syncId: session.sync_id });
}

/** A question in an existing session is written into it, so that session is named by its sync_id too. */
export function sendChatMessage(
  message: string,
  session: Pick<ChatSession, 'session_id' | 'sync_id'> | null,
  mode: ChatMode,
  systemTag: SystemTag | null,
): Promise<ChatReply> {
  return apiClient.post<ChatReply>(
    '/chat/',
    {
      message,
      system_tag: systemTag ?? null,
      mode,
      session_id: session?.session_id ?? null,
    },
    // One question asked is one exchange written into the session, however often the request is sent.
    { syncId: session?.sync_id, actionKey: newActionKey() },
  );
}
