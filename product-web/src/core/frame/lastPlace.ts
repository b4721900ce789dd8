import { useEffect, useRef } from 'react';
import { matchPath, useLocation, useNavigate } from 'react-router';
import { PATHS } from './paths';

const KEY_PREFIX = 'keelory.lastPlace.';

/** The address a window starts at: the desktop window loads the entry page by its file name. */
const isEntryAddress = (pathname: string) => pathname === PATHS.home || pathname === '/index.html';

/** Places not worth coming back to: the entry address, the sign-in page, a viewer window. */
function isWorkPlace(pathname: string): boolean {
  return !isEntryAddress(pathname) && pathname !== PATHS.login && !matchPath(PATHS.documentViewer, pathname);
}

export function readLastPlace(userId: string): string | null {
  try {
    const place = localStorage.getItem(KEY_PREFIX + userId);
    return place && place.startsWith('/') && isWorkPlace(place.split(/[?#]/)[0]) ? place : null;
  } catch {
    return null;
  }
}

function keepLastPlace(userId: string, place: string): void {
  try {
    localStorage.setItem(KEY_PREFIX + userId, place);
  } catch {
    // Storage full or refused: the next start lands on the assistant.
  }
}

/**
 * Remembers where the signed-in user works, and when the window starts at the
 * entry address (as the desktop window does) takes them back there, or to the
 * assistant the first time. The welcome page stays reachable afterwards.
 */
export function useLastPlace(userId: string | undefined): void {
  const location = useLocation();
  const navigate = useNavigate();
  const startedAtEntry = useRef(isEntryAddress(location.pathname));
  const landed = useRef(false);

  useEffect(() => {
    if (!userId) return;
    if (!landed.current) {
      landed.current = true;
      // The route table may already be sending the entry address home; this replaces that.
      if (startedAtEntry.current && isEntryAddress(location.pathname)) {
        navigate(readLastPlace(userId) ?? PATHS.chat, { replace: true });
        return;
      }
    }
    if (isWorkPlace(location.pathname)) keepLastPlace(userId, location.pathname + location.search);
  }, [userId, location.pathname, location.search, navigate]);
}
