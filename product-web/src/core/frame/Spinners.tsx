import { Loader2 } from 'lucide-react';

/** Stands in for a page while its module loads. */
export function PageSpinner() {
  return (
    <div className="flex min-h-[40vh] w-full items-center justify-center" role="status" aria-label="Loading page">
      <Loader2 className="h-8 w-8 animate-spin text-slate-400" aria-hidden="true" />
    </div>
  );
}

/** The whole window while the session is still being determined. */
export function FullScreenSpinner() {
  return (
    <div className="flex h-dvh w-full items-center justify-center bg-white" role="status" aria-label="Loading">
      <Loader2 className="h-10 w-10 animate-spin text-slate-500" aria-hidden="true" />
    </div>
  );
}
