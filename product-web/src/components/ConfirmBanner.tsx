import type { ReactNode } from 'react';

interface ConfirmBannerProps {
  question: string;
  /** More to give with the answer (a field), shown after the question. */
  children?: ReactNode;
  tone: 'danger' | 'success';
  onConfirm: () => void;
  onCancel: () => void;
  /** While the confirmed action runs: Confirm is drawn inert. */
  busy?: boolean;
}

const TONES = {
  danger: { box: 'border-red-200 bg-red-50 text-red-800', confirm: 'bg-red-600 hover:bg-red-700' },
  success: { box: 'border-green-200 bg-green-50 text-green-800', confirm: 'bg-green-600 hover:bg-green-700' },
} as const;

/** A question in a coloured strip with "Confirm" and "Cancel", for actions that ask first. */
export function ConfirmBanner({ question, tone, onConfirm, onCancel, children, busy = false }: ConfirmBannerProps) {
  const colours = TONES[tone];
  return (
    <div
      role="alertdialog"
      aria-label={question}
      className={`flex flex-col gap-3 rounded-xl border px-4 py-3 text-sm font-medium sm:flex-row sm:items-center sm:justify-between ${colours.box}`}
    >
      <span>{question}</span>
      {children}
      <div className="flex gap-2">
        <button
          type="button"
          onClick={onConfirm}
          disabled={busy}
          className={`rounded-lg px-3 py-1.5 font-semibold text-white disabled:cursor-wait disabled:opacity-60 ${colours.confirm}`}
        >
          Confirm
        </button>
        <button
          type="button"
          onClick={onCancel}
          className="rounded-lg border border-slate-300 bg-white px-3 py-1.5 font-semibold text-slate-700 hover:bg-slate-50"
        >
          Cancel
        </button>
      </div>
    </div>
  );
}
