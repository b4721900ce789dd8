import { RefreshCw } from 'lucide-react';
import type { Notice } from './useSettingsPage';

const NOTICE_LOOKS = {
  error: 'border-red-200 bg-red-50 text-red-700',
  warning: 'border-amber-200 bg-amber-50 text-amber-800',
  success: 'border-green-200 bg-green-50 text-green-700',
} as const;

export function NoticeBox({ notice }: { notice: Notice }) {
  return (
    <div
      role={notice.kind === 'error' ? 'alert' : 'status'}
      data-kind={notice.kind}
      className={`rounded-xl border px-4 py-3 text-sm font-medium ${NOTICE_LOOKS[notice.kind]}`}
    >
      {notice.text}
    </div>
  );
}

export function SavingIndicator() {
  return (
    <p className="flex animate-pulse items-center justify-center gap-2 text-sm font-medium text-teal-600" role="status">
      <RefreshCw className="h-4 w-4 animate-spin" aria-hidden="true" />
      Saving Changes...
    </p>
  );
}
