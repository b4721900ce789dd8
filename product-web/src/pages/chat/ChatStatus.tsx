import { Bot, Loader2 } from 'lucide-react';

/** Shown while the conversation has no messages. */
export function EmptyState() {
  return (
    <div className="flex flex-col items-center gap-3 py-20 text-center">
      <span className="flex h-14 w-14 items-center justify-center rounded-2xl bg-slate-900 text-white shadow-lg">
        <Bot className="h-7 w-7" aria-hidden="true" />
      </span>
      <p className="text-lg font-semibold text-slate-900">System Ready</p>
      <p className="text-[11px] font-semibold uppercase tracking-[0.2em] text-slate-400">Awaiting Query</p>
    </div>
  );
}

const DOT_DELAYS = ['0s', '0.15s', '0.3s'];

/** Stands below the last message while a question or a history load is in flight. */
export function TypingIndicator() {
  return (
    <div className="flex gap-3" role="status" aria-label="Assistant is working">
      <span className="flex h-9 w-9 shrink-0 animate-pulse items-center justify-center rounded-full bg-slate-900 text-white">
        <Bot className="h-4 w-4" aria-hidden="true" />
      </span>
      <div className="flex flex-col gap-2">
        <div className="flex items-center gap-3 rounded-2xl border border-slate-200 bg-white px-4 py-3 shadow-sm">
          <span className="flex gap-1" aria-hidden="true">
            {DOT_DELAYS.map((delay) => (
              <span key={delay} className="h-2 w-2 animate-bounce rounded-full bg-teal-500" style={{ animationDelay: delay }} />
            ))}
          </span>
          <span className="text-xs font-semibold uppercase tracking-[0.14em] text-slate-500">Analyzing Archive</span>
        </div>
        <span className="flex items-center gap-1.5 pl-1 text-[11px] text-slate-400">
          <Loader2 className="h-3 w-3 animate-spin" aria-hidden="true" />
          Preparing Intelligence
        </span>
      </div>
    </div>
  );
}
