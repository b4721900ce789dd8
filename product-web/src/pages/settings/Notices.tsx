import { RefreshCw } from 'lucide-react';
import type { Notice } from './useSettingsPage';

export function NoticeBox({ notice }: { notice: Notice }) {
  const isError = notice.kind === 'error';
  return (
    <div
      role={isError ? 'alert' : 'status'}
      data-kind={notice.kind}
      className={`rounded-xl border px-4 py-3 text-sm font-medium ${
        isError ? 'border-red-200 bg-red-50 text-red-700' : 'border-green-200 bg-green-50 text-green-700'
      }`}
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
