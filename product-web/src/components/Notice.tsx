import type { ReactNode } from 'react';
import { AlertCircle, CircleCheck, TriangleAlert } from 'lucide-react';

export interface NoticeValue {
  /** "warning": nothing failed, but the user has something to check (an edit kept after a switch). */
  kind: 'success' | 'error' | 'warning';
  text: string;
}

const LOOK = {
  success: { Icon: CircleCheck, colours: 'border-green-200 bg-green-50 text-green-700' },
  error: { Icon: AlertCircle, colours: 'border-red-200 bg-red-50 text-red-700' },
  warning: { Icon: TriangleAlert, colours: 'border-amber-200 bg-amber-50 text-amber-800' },
} as const;

/** A coloured box under a page's header: green with a tick for success, red with an alert sign for failure, amber for a warning. */
export function Notice({ notice, children }: { notice: NoticeValue; children?: ReactNode }) {
  const { Icon, colours } = LOOK[notice.kind];
  return (
    <div
      role={notice.kind === 'success' ? 'status' : 'alert'}
      data-kind={notice.kind}
      className={`flex items-start gap-2 rounded-xl border px-4 py-3 text-sm font-medium ${colours}`}
    >
      <Icon className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
      <span className="min-w-0 flex-1">
        {notice.text}
        {children}
      </span>
    </div>
  );
}
