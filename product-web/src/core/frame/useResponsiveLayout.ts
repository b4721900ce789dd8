import { useCallback, useEffect, useState } from 'react';

export const DESKTOP_MIN_WIDTH = 1024;

const isNarrow = () => window.innerWidth < DESKTOP_MIN_WIDTH;

/** Mobile below 1024 px; widening to desktop opens the sidebar, narrowing never closes it. */
export function useResponsiveLayout() {
  const [isMobile, setIsMobile] = useState(isNarrow);
  const [isSidebarOpen, setIsSidebarOpen] = useState(() => !isNarrow());

  useEffect(() => {
    const onResize = () => {
      const narrow = isNarrow();
      setIsMobile(narrow);
      if (!narrow) setIsSidebarOpen(true);
    };
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  const toggleSidebar = useCallback(() => setIsSidebarOpen((open) => !open), []);
  const closeSidebarOnMobile = useCallback(() => {
    if (isNarrow()) setIsSidebarOpen(false);
  }, []);

  return { isMobile, isSidebarOpen, toggleSidebar, closeSidebarOnMobile };
}
