import type { ReactNode } from 'react';
import { vi } from 'vitest';
import { ProductAuthContext, type AuthUser, type ProductAuthContextValue } from '../core/identity/authContext';

export const signedInUser: AuthUser = {
  profile: { email: 'skipper@example.com', sub: '7f3c9a10-sub' },
  expires_at: 1_900_000_000,
};

export function fakeAuth(overrides: Partial<ProductAuthContextValue> = {}): ProductAuthContextValue {
  const user = overrides.user === undefined ? signedInUser : overrides.user;
  return {
    isLoading: false,
    isAuthenticated: user !== null,
    error: null,
    user,
    signinRedirect: vi.fn(async () => undefined),
    signoutRedirect: vi.fn(async () => undefined),
    removeUser: vi.fn(async () => undefined),
    refreshSession: vi.fn(async () => undefined),
    ...overrides,
  };
}

export function WithAuth({ value, children }: { value: ProductAuthContextValue; children: ReactNode }) {
  return <ProductAuthContext.Provider value={value}>{children}</ProductAuthContext.Provider>;
}
