import type { ReactNode } from 'react';
import { AlertCircle, CircleCheck } from 'lucide-react';

export interface NoticeValue {
  kind: 'success' | 'error';
  text: string;
}

/** A coloured box under a page's header: green with a tick for success, red with an alert sign for failure. */
export function Notice({ notice, children }: { notice: NoticeValue; children?: ReactNode }) {
  const isError = notice.kind === 'error';
  const Icon = isError ? AlertCircle : CircleCheck;
  return (
    <div
      role={isError ? 'alert' : 'status'}
      data-kind={notice.kind}
      className={`flex items-start gap-2 rounded-xl border px-4 py-3 text-sm font-medium ${
        isError ? 'border-red-200 bg-red-50 text-red-700' : 'border-green-200 bg-green-50 text-green-700'
      }`}
    >
      <Icon className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
      <span className="min-w-0 flex-1">
        {notice.text}
        {children}
      </span>
    </div>
  );
}
