import type { ProductAuthContextValue } from './authContext';
import { signOutGlobally } from './identity';

/**
 * Sign-out as the frame and the account page do it: drop the user, then the
 * global sign-out with its redirect to /login. When the identity service
 * cannot revoke the tokens, the local session is still cleared, or the next
 * start would sign the user straight back in.
 */
export async function signOutUser(auth: Pick<ProductAuthContextValue, 'removeUser' | 'signoutRedirect'>): Promise<void> {
  await auth.removeUser();
  try {
    await auth.signoutRedirect();
  } catch (failure) {
    console.error('Failed to sign out:', failure);
    await signOutGlobally(false).catch(() => undefined);
  }
}
