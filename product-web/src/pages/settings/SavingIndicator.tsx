import { RefreshCw } from 'lucide-react';

/** Stands under the settings while a change is being saved. */
export function SavingIndicator() {
  return (
    <p className="flex animate-pulse items-center justify-center gap-2 text-sm font-medium text-teal-600" role="status">
      <RefreshCw className="h-4 w-4 animate-spin" aria-hidden="true" />
      Saving Changes...
    </p>
  );
}
