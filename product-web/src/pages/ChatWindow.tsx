import { useState, type KeyboardEvent } from 'react';
import { ArrowUp, Bot } from 'lucide-react';
import type { ChatWindowProps } from '../core/frame/pageProps';

export default function ChatWindow({ messages, isLoading, error, onSendMessage }: ChatWindowProps) {
  const [text, setText] = useState('');
  const canSend = !isLoading && text.trim() !== '';

  const send = () => {
    if (text.trim() === '') return;
    void onSendMessage(text);
    setText('');
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      send();
    }
  };

  return (
    <div className="flex h-full flex-col bg-white">
      <div className="thin-scrollbar min-h-0 flex-1 overflow-y-auto px-4 py-6">
        <div className="mx-auto max-w-[64rem] space-y-4">
          {messages.length === 0 && (
            <div className="flex flex-col items-center gap-2 py-16 text-slate-500">
              <span className="flex h-12 w-12 items-center justify-center rounded-2xl bg-slate-900 text-white">
                <Bot className="h-6 w-6" aria-hidden="true" />
              </span>
              <p className="font-semibold text-slate-800">System Ready</p>
              <p className="text-xs uppercase tracking-wider">Awaiting Query</p>
            </div>
          )}
          {messages.map((message) => (
            <div key={message.id} className={message.role === 'user' ? 'flex justify-end' : 'flex justify-start'}>
              <div
                className={`max-w-[38rem] whitespace-pre-wrap rounded-2xl px-4 py-3 text-sm ${
                  message.role === 'user' ? 'bg-slate-900 text-white' : 'border border-slate-200 bg-white text-slate-800'
                }`}
              >
                {message.content}
              </div>
            </div>
          ))}
          {isLoading && <p className="text-sm text-slate-400">Analyzing Archive</p>}
          {error && <p className="text-sm text-red-600">{error}</p>}
        </div>
      </div>
      <div className="mx-auto flex w-full max-w-[64rem] items-end gap-2 px-4 pb-6">
        <textarea
          rows={1}
          value={text}
          disabled={isLoading}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={onKeyDown}
          placeholder="Message Assistant..."
          className="min-h-[44px] flex-1 resize-none rounded-xl border border-slate-300 px-3 py-2.5 text-sm focus:outline-none focus:ring-2 focus:ring-teal-500"
        />
        <button
          type="button"
          aria-label="Send message"
          disabled={!canSend}
          onClick={send}
          className="flex h-11 w-11 items-center justify-center rounded-xl bg-slate-900 text-white disabled:bg-slate-200"
        >
          <ArrowUp className="h-5 w-5" aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
