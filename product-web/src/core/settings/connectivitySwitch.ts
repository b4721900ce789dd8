/** Which service answers the UI's requests: the cloud API ("online") or the local server ("offline"). */
export type ServiceSide = 'online' | 'offline';

/** The active service changed: requests now go to `baseUrl`, which holds other record ids. */
export interface ConnectivitySwitch {
  to: ServiceSide;
  baseUrl: string;
  previousBaseUrl: string;
}

export type ConnectivitySwitchListener = (change: ConnectivitySwitch) => void;
export type ConnectivitySwitchPreparation = (change: ConnectivitySwitch) => Promise<void> | void;

const preparations = new Set<ConnectivitySwitchPreparation>();
const listeners = new Set<ConnectivitySwitchListener>();
let switches = 0;
// Switches are delivered one after the other, each once its preparations are done.
let delivery: Promise<void> = Promise.resolve();

/**
 * How many switches there have been. A read that started before the latest
 * one answers from the other service: its answer, or its failure, is stale.
 */
export const connectivityGeneration = (): number => switches;

/**
 * Runs `prepare` on every switch before any listener hears of it, and waits
 * for it: e.g. renewing the tokens so that the pages' reloads are accepted by
 * the new service. A failure is logged and does not hold the switch up.
 */
export function prepareForConnectivitySwitch(prepare: ConnectivitySwitchPreparation): () => void {
  preparations.add(prepare);
  return () => {
    preparations.delete(prepare);
  };
}

/**
 * Calls `listener` after every switch of the active service (and its
 * preparations), until the returned function is called. For code outside
 * React; pages use `useConnectivitySwitch`.
 */
export function onConnectivitySwitch(listener: ConnectivitySwitchListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

async function deliver(change: ConnectivitySwitch): Promise<void> {
  await Promise.all(
    [...preparations].map(async (prepare) => {
      try {
        await prepare(change);
      } catch (failure) {
        console.error('Preparing for a connectivity switch failed:', failure);
      }
    }),
  );
  for (const listener of [...listeners]) {
    try {
      listener(change);
    } catch (failure) {
      console.error('A connectivity switch listener failed:', failure);
    }
  }
}

/** Settles once every switch announced so far has reached its listeners. */
export const switchesDelivered = (): Promise<void> => delivery;

/**
 * Told by the endpoints when the active base URL changes. Answers once every
 * listener has been called; one failing listener does not stop the others.
 */
export function announceConnectivitySwitch(change: ConnectivitySwitch): Promise<void> {
  switches += 1;
  delivery = delivery.then(() => deliver(change));
  return delivery;
}
