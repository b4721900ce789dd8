import Markdown from 'react-markdown';
import type { ChatRole } from '../../core/api/records';
import { answerComponents } from './answerComponents';
import { CitationContext, linkCitations, type CitedDocument, type OpenCitation } from './citationLinks';
import { ErrorBoundary } from './ErrorBoundary';
import { normalizeAnswerSections } from './normalizeAnswerSections';
import './answer.css';

/** An answer's cited documents, and what opens one at a page; its "(file, p. N)" then open too. */
export interface AnswerCitations {
  cited: readonly CitedDocument[];
  onOpen: OpenCitation;
}

function AnswerText({ content, citations }: { content: string; citations?: AnswerCitations }) {
  const text = normalizeAnswerSections(content);
  return (
    <div className="answer-blocks min-w-0 break-words">
      <CitationContext.Provider value={citations?.onOpen ?? null}>
        <Markdown components={answerComponents}>{citations ? linkCitations(text, citations.cited) : text}</Markdown>
      </CitationContext.Provider>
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
export function MessageContent({ role, content, citations }: { role: ChatRole; content: string; citations?: AnswerCitations }) {
  return (
    <ErrorBoundary>
      {role === 'assistant' ? <AnswerText content={content} citations={citations} /> : <UserText content={content} />}
    </ErrorBoundary>
  );
}
