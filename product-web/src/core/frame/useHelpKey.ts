import { useEffect } from 'react';
import { useNavigate } from 'react-router';
import { PATHS } from './paths';

/** F1 opens the help page from anywhere in the window, signed in or not. */
export function useHelpKey(): void {
  const navigate = useNavigate();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'F1' || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
      event.preventDefault();
      navigate(PATHS.help);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [navigate]);
}
