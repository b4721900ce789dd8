import { useEffect, useRef } from 'react';

/** False once the screen has been left, so late answers do not touch discarded state. */
export function useMountedRef() {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
