import { Bot, ShieldCheck, User } from 'lucide-react';
import { LazyMessageContent as MessageContent } from '../../components/answer/LazyMessageContent';
import { useEntrance } from '../../components/answer/useEntrance';
import type { ChatMessage, ChatReference } from '../../core/api/records';
import type { AnswerCitations } from '../../components/answer/MessageContent';
import { ReferenceChips } from './ReferenceChips';
import { isOpenableReference } from './references';

interface MessageBubbleProps {
  message: ChatMessage;
  position: number;
  isLast: boolean;
  /** Opens a cited document, at `page` when given (a citation in the text), else at its first cited page. */
  onOpenReference: (reference: ChatReference, page?: number) => void;
}

/** The answer's openable cited documents, by the name its text writes them under. */
function answerCitations(references: readonly ChatReference[], onOpen: MessageBubbleProps['onOpenReference']): AnswerCitations | undefined {
  if (references.length === 0) return undefined;
  return {
    cited: references.map((reference) => ({
      name: isOpenableReference(reference) ? reference.source_name : undefined,
      pages: reference.page_numbers ?? [],
    })),
    onOpen: (index, page) => {
      const reference = references[index];
      if (reference) onOpen(reference, page);
    },
  };
}

function formatTime(timestamp: string): string {
  const date = new Date(timestamp);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
}

export function MessageBubble({ message, position, isLast, onOpenReference }: MessageBubbleProps) {
  const entrance = useEntrance(`${message.id ?? position}|${message.timestamp}|${message.role}`);
  const time = formatTime(message.timestamp);
  const lastMarker = isLast ? { 'data-last-message': '' } : {};

  if (message.role === 'user') {
    return (
      <div className="flex scroll-mt-6 justify-end gap-3" style={entrance} data-role="user" {...lastMarker}>
        <div className="flex min-w-0 flex-col items-end">
          <div className="max-w-[84vw] rounded-2xl rounded-tr-md bg-slate-900 px-4 py-3 shadow-sm sm:max-w-[34rem] lg:max-w-[38rem]">
            <MessageContent role="user" content={message.content} />
          </div>
          <time className="mt-1.5 text-[11px] text-slate-400">{time}</time>
        </div>
        <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-slate-900 text-white">
          <User className="h-4 w-4" aria-hidden="true" />
        </span>
      </div>
    );
  }

  return (
    <div className="flex scroll-mt-6 gap-3" style={entrance} data-role="assistant" {...lastMarker}>
      <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full border border-slate-200 bg-white text-slate-800 shadow-sm">
        <Bot className="h-4 w-4" aria-hidden="true" />
      </span>
      <div className="flex min-w-0 max-w-[58rem] flex-1 flex-col">
        <article className="rounded-2xl rounded-tl-md border border-slate-200 bg-white px-5 py-4 shadow-sm">
          <header className="mb-3 flex items-center gap-2.5">
            <span className="flex h-6 w-6 items-center justify-center rounded-md bg-slate-900 text-white">
              <Bot className="h-3.5 w-3.5" aria-hidden="true" />
            </span>
            <span className="leading-tight">
              <span className="block text-[10px] font-semibold uppercase tracking-[0.14em] text-slate-400">Keelory AI</span>
              <span className="block text-xs font-medium text-slate-600">Practical guidance</span>
            </span>
          </header>
          <MessageContent
            role="assistant"
            content={message.content}
            citations={answerCitations(message.references ?? [], onOpenReference)}
          />
          <ReferenceChips references={message.references ?? []} onOpen={onOpenReference} />
        </article>
        <span className="mt-1.5 flex items-center gap-1 text-[11px] text-slate-400">
          <time>{time}</time>
          <ShieldCheck className="h-3 w-3 text-teal-600" aria-hidden="true" />
        </span>
      </div>
    </div>
  );
}
