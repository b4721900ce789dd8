import { useEffect, useState } from 'react';

/** Loads a list once on entry; the failure is logged with `logPrefix` and its message kept. */
export function useRecordList<T>(load: () => Promise<T[]>, logPrefix: string) {
  const [items, setItems] = useState<T[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    load()
      .then((loaded) => live && setItems(loaded))
      .catch((failure: unknown) => {
        console.error(logPrefix, failure);
        if (live) setError(failure instanceof Error ? failure.message : String(failure));
      });
    return () => {
      live = false;
    };
  }, [load, logPrefix]);
  return { items, error };
}
