import { lazy, Suspense } from 'react';
import type { ChatRole } from '../../core/api/records';
import type { AnswerCitations } from './MessageContent';

const MessageContent = lazy(() => import('./MessageContent').then((module) => ({ default: module.MessageContent })));

/**
 * One message's text. The Markdown renderer loads with the first message shown rather than with
 * the page, and the message reads as plain text for that moment.
 */
export function LazyMessageContent({ role, content, citations }: { role: ChatRole; content: string; citations?: AnswerCitations }) {
  const plain = (
    <div className={`whitespace-pre-wrap break-words ${role === 'user' ? 'text-[15px] leading-7 text-white' : ''}`}>
      {content}
    </div>
  );
  return (
    <Suspense fallback={plain}>
      <MessageContent role={role} content={content} citations={citations} />
    </Suspense>
  );
}
