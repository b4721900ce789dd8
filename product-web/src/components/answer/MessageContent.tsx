import Markdown from 'react-markdown';
import type { ChatRole } from '../../core/api/records';
import { answerComponents } from './answerComponents';
import { ErrorBoundary } from './ErrorBoundary';
import { normalizeAnswerSections } from './normalizeAnswerSections';
import './answer.css';

function AnswerText({ content }: { content: string }) {
  return (
    <div className="answer-blocks min-w-0 break-words">
      <Markdown components={answerComponents}>{normalizeAnswerSections(content)}</Markdown>
    </div>
  );
}

function UserText({ content }: { content: string }) {
  return (
    <div className="whitespace-pre-wrap break-words text-[15px] leading-7 text-white">
      <Markdown>{content}</Markdown>
    </div>
  );
}

/** One message's text as Markdown, each message guarded on its own. */
export function MessageContent({ role, content }: { role: ChatRole; content: string }) {
  return (
    <ErrorBoundary>{role === 'assistant' ? <AnswerText content={content} /> : <UserText content={content} />}</ErrorBoundary>
  );
}
