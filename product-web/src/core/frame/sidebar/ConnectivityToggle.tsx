import { HardDrive, Loader2, Wifi, WifiOff } from 'lucide-react';
import type { UserSettings } from '../../api/records';
import { connectivityView, LOCAL_ONLY } from './connectivityLabels';

interface ConnectivityToggleProps {
  /** False: no cloud service is set up; the app works with this computer alone and there is nothing to toggle. */
  cloudConfigured?: boolean;
  settings: UserSettings | null;
  onToggle: (changes: Partial<UserSettings>) => Promise<void>;
  networkAvailable?: boolean;
  networkChecking?: boolean;
}

/** Shows whether the cloud API is reachable; a click forces offline or restores auto mode. */
export function ConnectivityToggle({
  cloudConfigured = true,
  settings,
  onToggle,
  networkAvailable = true,
  networkChecking = false,
}: ConnectivityToggleProps) {
  if (!cloudConfigured) {
    return (
      <div className="flex w-full items-center gap-3 rounded-lg px-3 py-2 text-slate-300" data-testid="connectivity">
        <HardDrive className="h-4 w-4" aria-hidden="true" />
        <span className="min-w-0 flex-1">
          <span className="block text-sm font-medium">{LOCAL_ONLY.label}</span>
          <span className="block text-xs text-slate-500">{LOCAL_ONLY.detail}</span>
        </span>
      </div>
    );
  }
  const view = connectivityView(settings, networkAvailable, networkChecking);
  const Icon = networkChecking ? Loader2 : view.connected ? Wifi : WifiOff;
  // A failed save leaves the label as it was and shows nothing.
  const toggle = () => void onToggle({ default_mode: view.nextMode }).catch(() => undefined);
  return (
    <button
      type="button"
      title="Click to force offline / restore auto mode"
      onClick={toggle}
      className={`flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left hover:bg-white/5 ${view.connected ? 'text-emerald-300' : 'text-slate-400'}`}
    >
      <Icon className={`h-4 w-4 ${networkChecking ? 'animate-spin' : ''}`} aria-hidden="true" />
      <span className="min-w-0 flex-1">
        <span className="block text-sm font-medium">{view.label}</span>
        <span className="block text-xs text-slate-500">{view.detail}</span>
      </span>
      {!networkChecking && (
        <span className={`h-2 w-2 rounded-full ${view.connected ? 'bg-emerald-400' : 'bg-slate-500'}`} aria-hidden="true" />
      )}
    </button>
  );
}
