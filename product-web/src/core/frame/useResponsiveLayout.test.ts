import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useResponsiveLayout } from './useResponsiveLayout';

function resizeTo(width: number) {
  act(() => {
    window.innerWidth = width;
    window.dispatchEvent(new Event('resize'));
  });
}

describe('useResponsiveLayout', () => {
  it('opens the sidebar when widened past 1024 px and keeps it open when narrowed again', () => {
    window.innerWidth = 800;
    const { result } = renderHook(() => useResponsiveLayout());
    expect(result.current).toMatchObject({ isMobile: true, isSidebarOpen: false });

    resizeTo(1024);
    expect(result.current).toMatchObject({ isMobile: false, isSidebarOpen: true });
    act(() => result.current.toggleSidebar());
    expect(result.current.isSidebarOpen).toBe(false);
    resizeTo(1300);
    expect(result.current.isSidebarOpen).toBe(true);

    resizeTo(700);
    expect(result.current).toMatchObject({ isMobile: true, isSidebarOpen: true });
    act(() => result.current.closeSidebarOnMobile());
    expect(result.current.isSidebarOpen).toBe(false);
  });
});
