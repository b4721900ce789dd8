import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { ChatMessage } from '../../core/api/records';

/** How far above the bottom the view may be before the jump button shows. */
export const FAR_FROM_BOTTOM_PX = 160;

/**
 * Scrolling of the message list: tracks whether the view is far from the
 * bottom, and brings a newly arrived answer into view from its top.
 */
export function useChatScroll(messages: ChatMessage[], isLoading: boolean) {
  const listRef = useRef<HTMLDivElement>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const [isFarFromBottom, setIsFarFromBottom] = useState(false);
  const previous = useRef({ count: 0, loading: false });

  const measure = useCallback(() => {
    const list = listRef.current;
    if (!list) return;
    setIsFarFromBottom(list.scrollHeight - list.scrollTop - list.clientHeight > FAR_FROM_BOTTOM_PX);
  }, []);

  useEffect(() => {
    const list = listRef.current;
    measure();
    list?.addEventListener('scroll', measure, { passive: true });
    window.addEventListener('resize', measure);
    return () => {
      list?.removeEventListener('scroll', measure);
      window.removeEventListener('resize', measure);
    };
  }, [measure]);

  useLayoutEffect(() => {
    const last = messages[messages.length - 1];
    const grew = messages.length > previous.current.count;
    // The user's own question never moves the view; an answer is read from its start.
    if (last?.role === 'assistant' && (grew || !previous.current.loading)) {
      listRef.current?.querySelector<HTMLElement>('[data-last-message]')?.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
    }
    previous.current = { count: messages.length, loading: isLoading };
  }, [messages, isLoading]);

  const jumpToLatest = useCallback(() => {
    endRef.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, []);

  return { listRef, endRef, isFarFromBottom, jumpToLatest };
}
