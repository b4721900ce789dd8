// The sign-in card's form controls, shared by its two forms.
export const inputClass =
  'w-full rounded-xl border border-slate-300 bg-white px-3.5 py-2.5 text-sm text-slate-900 placeholder:text-slate-400 focus:border-teal-500 focus:outline-none focus:ring-2 focus:ring-teal-500/30';
export const labelClass = 'block text-sm font-medium text-slate-700';
export const primaryButtonClass =
  'flex w-full items-center justify-center gap-2 rounded-xl bg-slate-900 px-4 py-3 text-sm font-semibold text-white hover:bg-slate-800 disabled:opacity-60';
export const linkButtonClass =
  'font-semibold text-teal-700 underline-offset-2 hover:text-teal-800 hover:underline focus:outline-none focus-visible:underline';
