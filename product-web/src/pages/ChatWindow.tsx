import { ArrowDown } from 'lucide-react';
import type { ChatWindowProps } from '../core/frame/pageProps';
import { ChatStatusHeader } from './chat/ChatHeader';
import { EmptyState, TypingIndicator } from './chat/ChatStatus';
import { Composer } from './chat/Composer';
import { MessageBubble } from './chat/MessageBubble';
import { ConversationError, ReferenceNotice } from './chat/Notices';
import { useChatScroll } from './chat/useChatScroll';
import { useReferenceOpener } from './chat/useReferenceOpener';

/** The assistant conversation: a view over the frame's conversation state. */
export default function ChatWindow(props: ChatWindowProps) {
  const { messages, isLoading, error, onSendMessage, selectedSystemTag, setSelectedSystemTag } = props;
  const { listRef, endRef, isFarFromBottom, jumpToLatest } = useChatScroll(messages, isLoading);
  const { notice, clearNotice, openReference } = useReferenceOpener();

  return (
    <div className="relative flex h-full flex-col bg-white">
      <ChatStatusHeader selectedSystemTag={selectedSystemTag} setSelectedSystemTag={setSelectedSystemTag} />
      <div ref={listRef} data-testid="message-list" className="thin-scrollbar min-h-0 flex-1 overflow-y-auto px-4 sm:px-6">
        <div className="mx-auto flex max-w-[64rem] flex-col gap-6 pt-6 pb-48">
          {messages.length === 0 && <EmptyState />}
          {messages.map((message, position) => (
            <MessageBubble
              key={`${message.id}-${position}`}
              message={message}
              position={position}
              isLast={position === messages.length - 1}
              onOpenReference={(reference, page) => void openReference(reference, page)}
            />
          ))}
          {isLoading && <TypingIndicator />}
          <div ref={endRef} aria-hidden="true" />
        </div>
      </div>
      <div className="pointer-events-none absolute inset-x-0 bottom-0 bg-gradient-to-t from-white via-white/95 to-transparent px-4 pt-10 pb-5 sm:px-6">
        <div className="pointer-events-auto relative mx-auto max-w-[64rem]">
          {isFarFromBottom && messages.length > 0 && (
            <button
              type="button"
              aria-label="Jump to latest message"
              onClick={jumpToLatest}
              className="absolute -top-14 left-1/2 flex h-10 w-10 -translate-x-1/2 items-center justify-center rounded-full border border-slate-200 bg-white text-slate-700 shadow-md hover:bg-slate-50"
            >
              <ArrowDown className="h-4 w-4" aria-hidden="true" />
            </button>
          )}
          {notice && <ReferenceNotice text={notice} onClose={clearNotice} />}
          {error && <ConversationError text={error} />}
          <Composer isLoading={isLoading} onSend={(text) => void onSendMessage(text)} />
        </div>
      </div>
    </div>
  );
}
