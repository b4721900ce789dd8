import { useEffect, useRef } from 'react';
import { onConnectivitySwitch, type ConnectivitySwitch } from './connectivitySwitch';

/**
 * Calls `callback` (its latest version) whenever the active service switches
 * between the cloud and the local server while the component is mounted.
 * Lists shown from the previous service are stale then: their record ids
 * name other records at the new one.
 */
export function useConnectivitySwitch(callback: (change: ConnectivitySwitch) => void): void {
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(() => onConnectivitySwitch((change) => latest.current(change)), []);
}
