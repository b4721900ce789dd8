import { useEffect, useState, type CSSProperties } from 'react';
import { prefersReducedMotion } from './reducedMotion';

const EASING = 'cubic-bezier(0.22, 1, 0.36, 1)';

/**
 * Style for a bubble that fades in from 14 px below: hidden until the next
 * animation frame after it appears, and again each time `animationKey` changes.
 */
export function useEntrance(animationKey: string): CSSProperties {
  const reduced = prefersReducedMotion();
  const [shownKey, setShownKey] = useState<string | null>(null);

  useEffect(() => {
    if (reduced) return undefined;
    const frame = requestAnimationFrame(() => setShownKey(animationKey));
    return () => cancelAnimationFrame(frame);
  }, [animationKey, reduced]);

  if (reduced) return {};
  const shown = shownKey === animationKey;
  return {
    opacity: shown ? 1 : 0,
    transform: shown ? 'translateY(0)' : 'translateY(14px)',
    // Only the fade-in is animated; hiding for a new key is instant.
    transition: shown ? `opacity 440ms ${EASING}, transform 440ms ${EASING}` : 'none',
  };
}
