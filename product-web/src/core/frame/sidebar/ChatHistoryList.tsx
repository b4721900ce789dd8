import { useState } from 'react';
import { MessageSquare, Trash2 } from 'lucide-react';
import type { ChatSession } from '../../api/records';
import { matchesHistoryFilter } from './historyFilter';

interface ChatHistoryListProps {
  sessions: ChatSession[];
  currentSessionId: string | null;
  onSelectSession: (sessionId: string) => void;
  onDeleteSession: (sessionId: string) => Promise<void>;
  onDeleteAllSessions: () => Promise<void>;
}

export function ChatHistoryList(props: ChatHistoryListProps) {
  const { sessions, currentSessionId, onSelectSession, onDeleteSession, onDeleteAllSessions } = props;
  const [filter, setFilter] = useState('');
  const [confirming, setConfirming] = useState(false);
  const visible = sessions.filter((session) => matchesHistoryFilter(session, filter));

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex items-center justify-between px-1 pb-2">
        <h2 className="text-xs font-semibold uppercase tracking-wider text-slate-400">Chat History</h2>
        <button
          type="button"
          title="Clear History"
          aria-label="Clear History"
          disabled={sessions.length === 0}
          onClick={() => setConfirming((open) => !open)}
          className="rounded p-1 text-slate-400 hover:text-red-400 disabled:opacity-30 disabled:hover:text-slate-400"
        >
          <Trash2 className="h-4 w-4" aria-hidden="true" />
        </button>
      </div>
      {confirming && (
        <div className="mb-2 rounded-lg border border-red-400/30 bg-red-500/10 p-3 text-sm">
          <p className="font-medium text-white">Delete all chat history?</p>
          <p className="mt-1 text-xs text-slate-300">This removes every local session for this account.</p>
          <div className="mt-2 flex gap-2">
            <button
              type="button"
              className="rounded bg-red-500 px-2 py-1 text-xs font-medium text-white hover:bg-red-600"
              onClick={() => {
                setConfirming(false);
                void onDeleteAllSessions();
              }}
            >
              Confirm
            </button>
            <button type="button" className="rounded px-2 py-1 text-xs text-slate-300 hover:bg-white/10" onClick={() => setConfirming(false)}>
              Cancel
            </button>
          </div>
        </div>
      )}
      <input
        value={filter}
        onChange={(event) => setFilter(event.target.value)}
        placeholder="Filter logs..."
        className="mb-2 w-full rounded-lg border border-white/10 bg-white/5 px-3 py-1.5 text-sm text-white placeholder:text-slate-500 focus:outline-none focus:ring-1 focus:ring-teal-400"
      />
      <ul className="thin-scrollbar min-h-0 flex-1 space-y-0.5 overflow-y-auto">
        {visible.length === 0 && <li className="px-2 py-1 text-sm text-slate-500">Empty</li>}
        {visible.map((session) => {
          const current = session.session_id === currentSessionId;
          return (
            <li key={session.session_id} className="group relative">
              {current && <span className="absolute left-0 top-1 bottom-1 w-1 rounded bg-teal-400" aria-hidden="true" />}
              <button
                type="button"
                onClick={() => onSelectSession(session.session_id)}
                className={`flex w-full items-center gap-2 rounded-lg py-1.5 pl-3 pr-8 text-left text-sm ${
                  current ? 'bg-white/10 text-white' : 'text-slate-300 hover:bg-white/5'
                }`}
              >
                <MessageSquare className="h-4 w-4 shrink-0" aria-hidden="true" />
                <span className="truncate">{session.title}</span>
              </button>
              <button
                type="button"
                aria-label={`Delete ${session.title}`}
                onClick={() => void onDeleteSession(session.session_id)}
                className="absolute right-1 top-1/2 hidden -translate-y-1/2 rounded p-1 text-slate-400 hover:text-red-400 group-hover:block"
              >
                <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
