import { useCallback, useRef, useState } from 'react';

/**
 * Runs an action only when none of this kind is running: a click while the
 * action's request runs is ignored. A double click lands before React has
 * drawn the button disabled, so a ref, not the state, decides; `running` is
 * for drawing the control.
 *
 * `run` answers what the action answered, or undefined when it was ignored.
 */
export function useOneAtATime() {
  const busy = useRef(false);
  const [running, setRunning] = useState(false);
  const run = useCallback(async <T>(action: () => Promise<T>): Promise<T | undefined> => {
    if (busy.current) return undefined;
    busy.current = true;
    setRunning(true);
    try {
      return await action();
    } finally {
      busy.current = false;
      setRunning(false);
    }
  }, []);
  return { running, run };
}

/** The same, per record: a second click on one row's button is ignored while its request runs, other rows stay live. */
export function useOneAtATimePer<K>() {
  const busy = useRef(new Set<K>());
  const [running, setRunning] = useState<ReadonlySet<K>>(() => new Set());
  const run = useCallback(async <T>(key: K, action: () => Promise<T>): Promise<T | undefined> => {
    if (busy.current.has(key)) return undefined;
    busy.current.add(key);
    setRunning(new Set(busy.current));
    try {
      return await action();
    } finally {
      busy.current.delete(key);
      setRunning(new Set(busy.current));
    }
  }, []);
  return { running, run };
}
