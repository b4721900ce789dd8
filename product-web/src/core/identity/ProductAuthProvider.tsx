import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { ProductAuthContext, type AuthError, type AuthUser, type ProductAuthContextValue } from './authContext';
import { prepareForConnectivitySwitch } from '../settings/connectivitySwitch';
import { refreshIdentityTokens, signOutGlobally } from './identity';
import { loadSession } from './session';
import { applyTokenHandoff } from './tokenHandoff';

const LOGIN_PATH = '/login';

// The provider sits outside the router, so its redirects are whole-page loads.
function loadLoginPage(): void {
  if (window.location.pathname !== LOGIN_PATH) window.location.assign(LOGIN_PATH);
}

interface ProductAuthProviderProps {
  children: ReactNode;
  /**
   * Nothing of a session is stored (read from local storage without the identity client): the sign-in page
   * draws at once instead of after the client has loaded only to say the same. Signing in still loads it.
   */
  signedOutAtStart?: boolean;
}

export function ProductAuthProvider({ children, signedOutAtStart = false }: ProductAuthProviderProps) {
  const [isLoading, setIsLoading] = useState(!signedOutAtStart);
  const [user, setUser] = useState<AuthUser | null>(null);
  const [error, setError] = useState<AuthError | null>(null);

  const runSessionLoad = useCallback(async () => {
    setError(null);
    const result = await loadSession();
    setUser(result.user);
    setError(result.error);
    setIsLoading(false);
  }, []);

  useEffect(() => {
    applyTokenHandoff();
    if (!signedOutAtStart) void runSessionLoad();
  }, [runSessionLoad, signedOutAtStart]);

  // A session begun offline holds tokens only this computer accepts: before the pages reload from the cloud,
  // the desktop's sign-in service trades them for the cloud's.
  useEffect(() => prepareForConnectivitySwitch(({ to }) => (to === 'online' ? refreshIdentityTokens() : undefined)), []);

  const signinRedirect = useCallback(async () => {
    setError(null);
    loadLoginPage();
  }, []);

  const signoutRedirect = useCallback(async () => {
    await signOutGlobally(true);
    setUser(null);
    loadLoginPage();
  }, []);

  const removeUser = useCallback(async () => setUser(null), []);

  const refreshSession = useCallback(async () => {
    setIsLoading(true);
    await runSessionLoad();
  }, [runSessionLoad]);

  const value = useMemo<ProductAuthContextValue>(
    () => ({
      isLoading,
      isAuthenticated: user !== null,
      error,
      user,
      signinRedirect,
      signoutRedirect,
      removeUser,
      refreshSession,
    }),
    [isLoading, user, error, signinRedirect, signoutRedirect, removeUser, refreshSession],
  );

  return <ProductAuthContext.Provider value={value}>{children}</ProductAuthContext.Provider>;
}
