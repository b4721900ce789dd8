import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useEntrance } from './useEntrance';

function Bubble({ animationKey }: { animationKey: string }) {
  return <div data-testid="bubble" style={useEntrance(animationKey)} />;
}

function preferReducedMotion(reduce: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({ matches: reduce && query.includes('reduce') }) as MediaQueryList);
}

afterEach(() => vi.unstubAllGlobals());

describe('useEntrance', () => {
  it('hides a bubble until the next frame, then fades it in, and again for a new key', () => {
    preferReducedMotion(false);
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal('cancelAnimationFrame', () => undefined);
    const { rerender } = render(<Bubble animationKey="1|t|user" />);
    const bubble = screen.getByTestId('bubble');
    expect(bubble.style.opacity).toBe('0');
    expect(bubble.style.transform).toBe('translateY(14px)');

    act(() => frames.shift()?.(0));
    expect(bubble.style.opacity).toBe('1');
    expect(bubble.style.transition).toContain('440ms');

    rerender(<Bubble animationKey="2|t|user" />);
    expect(bubble.style.opacity).toBe('0');
  });

  it('shows everything in place when reduced motion is asked for', () => {
    preferReducedMotion(true);
    render(<Bubble animationKey="1|t|user" />);
    const bubble = screen.getByTestId('bubble');
    expect(bubble.style.opacity).toBe('');
    expect(bubble.style.transform).toBe('');
  });
});
