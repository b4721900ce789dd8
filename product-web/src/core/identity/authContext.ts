import { createContext, useContext } from 'react';

export interface AuthProfile extends Record<string, unknown> {
  email: string;
  sub: string;
}

/** The signed-in user: token claims overlaid by the identity service's attributes. */
export interface AuthUser {
  profile: AuthProfile;
  expires_at?: number;
}

export interface AuthError {
  message: string;
}

export interface ProductAuthContextValue {
  isLoading: boolean;
  isAuthenticated: boolean;
  error: AuthError | null;
  user: AuthUser | null;
  signinRedirect: () => Promise<void>;
  signoutRedirect: () => Promise<void>;
  removeUser: () => Promise<void>;
  refreshSession: () => Promise<void>;
}

export const ProductAuthContext = createContext<ProductAuthContextValue | null>(null);

export function useProductAuth(): ProductAuthContextValue {
  const value = useContext(ProductAuthContext);
  if (!value) throw new Error('useProductAuth must be used within ProductAuthProvider');
  return value;
}
