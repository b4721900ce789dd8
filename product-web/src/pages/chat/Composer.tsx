import { useState, type KeyboardEvent } from 'react';
import { ArrowUp } from 'lucide-react';

interface ComposerProps {
  isLoading: boolean;
  onSend: (text: string) => void;
}

/** The question field: Enter sends the text as typed, Shift+Enter breaks the line. */
export function Composer({ isLoading, onSend }: ComposerProps) {
  const [text, setText] = useState('');
  const blank = text.trim() === '';

  const send = () => {
    if (blank) return;
    onSend(text);
    setText('');
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      send();
    }
  };

  return (
    <div className="flex items-end gap-2 rounded-2xl border border-slate-200 bg-white p-2 shadow-lg shadow-slate-200/60 focus-within:border-slate-300">
      <textarea
        rows={1}
        value={text}
        disabled={isLoading}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={onKeyDown}
        placeholder="Message Assistant..."
        aria-label="Message Assistant"
        className="min-h-[44px] flex-1 resize-none bg-transparent px-3 py-2.5 text-[15px] text-slate-900 placeholder:text-slate-400 focus:outline-none disabled:cursor-not-allowed"
      />
      <button
        type="button"
        aria-label="Send message"
        disabled={isLoading || blank}
        onClick={send}
        className="flex h-11 w-11 shrink-0 items-center justify-center rounded-xl bg-slate-900 text-white transition-colors hover:bg-slate-700 disabled:bg-slate-200 disabled:text-slate-400"
      >
        <ArrowUp className="h-5 w-5" aria-hidden="true" />
      </button>
    </div>
  );
}
