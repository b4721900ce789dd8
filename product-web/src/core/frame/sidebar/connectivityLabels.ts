import type { ChatMode, UserSettings } from '../../api/records';

export interface ConnectivityView {
  label: string;
  detail: string;
  /** Drawn green: the cloud is reachable and the user has not forced offline. */
  connected: boolean;
  /** The `default_mode` a click saves. */
  nextMode: ChatMode;
}

export function connectivityView(settings: UserSettings | null, networkAvailable: boolean, networkChecking: boolean): ConnectivityView {
  const forcedOffline = settings?.default_mode === 'offline';
  let label = 'Offline';
  if (networkChecking) label = 'Checking…';
  else if (networkAvailable) label = forcedOffline ? 'Forced offline' : 'Online';
  return {
    label,
    detail: forcedOffline ? 'Click to restore auto' : 'Auto-detected',
    connected: networkAvailable && !forcedOffline,
    nextMode: forcedOffline ? 'online' : 'offline',
  };
}

/** Said where no cloud service is set up: the app works with the local server alone. */
export const LOCAL_ONLY = { label: 'This computer only', detail: 'No cloud service is set up' } as const;
