/** Which service answers the UI's requests: the cloud API ("online") or the local server ("offline"). */
export type ServiceSide = 'online' | 'offline';

/** The active service changed: requests now go to `baseUrl`, which holds other record ids. */
export interface ConnectivitySwitch {
  to: ServiceSide;
  baseUrl: string;
  previousBaseUrl: string;
}

export type ConnectivitySwitchListener = (change: ConnectivitySwitch) => void;

const listeners = new Set<ConnectivitySwitchListener>();
let switches = 0;

/**
 * How many switches there have been. A read that started before the latest
 * one answers from the other service: its answer, or its failure, is stale.
 */
export const connectivityGeneration = (): number => switches;

/**
 * Calls `listener` after every switch of the active service, until the
 * returned function is called. For code outside React; pages use
 * `useConnectivitySwitch`.
 */
export function onConnectivitySwitch(listener: ConnectivitySwitchListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Told by the endpoints when the active base URL changes; one failing listener does not stop the others. */
export function announceConnectivitySwitch(change: ConnectivitySwitch): void {
  switches += 1;
  for (const listener of [...listeners]) {
    try {
      listener(change);
    } catch (failure) {
      console.error('A connectivity switch listener failed:', failure);
    }
  }
}
