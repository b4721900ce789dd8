import { Loader2, Wifi, WifiOff } from 'lucide-react';
import type { UserSettings } from '../../api/records';

interface ConnectivityToggleProps {
  settings: UserSettings | null;
  onToggle: (changes: Partial<UserSettings>) => Promise<void>;
  networkAvailable?: boolean;
  networkChecking?: boolean;
}

export function ConnectivityToggle({ settings, onToggle, networkAvailable = true, networkChecking = false }: ConnectivityToggleProps) {
  const forcedOffline = settings?.default_mode === 'offline';
  const connected = networkAvailable && !forcedOffline;
  const label = networkChecking ? 'Checking…' : networkAvailable ? (forcedOffline ? 'Forced offline' : 'Online') : 'Offline';
  const Icon = networkChecking ? Loader2 : connected ? Wifi : WifiOff;
  return (
    <button
      type="button"
      title="Click to force offline / restore auto mode"
      onClick={() => void onToggle({ default_mode: forcedOffline ? 'online' : 'offline' }).catch(() => undefined)}
      className={`flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left ${connected ? 'text-emerald-300' : 'text-slate-400'} hover:bg-white/5`}
    >
      <Icon className={`h-4 w-4 ${networkChecking ? 'animate-spin' : ''}`} aria-hidden="true" />
      <span className="flex-1">
        <span className="block text-sm font-medium">{label}</span>
        <span className="block text-xs text-slate-500">{forcedOffline ? 'Click to restore auto' : 'Auto-detected'}</span>
      </span>
      {!networkChecking && <span className={`h-2 w-2 rounded-full ${connected ? 'bg-emerald-400' : 'bg-slate-500'}`} aria-hidden="true" />}
    </button>
  );
}
