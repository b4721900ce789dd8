import type { AuthUser } from './authContext';
import { currentUserAndAttributes, getAuthToken } from './identity';
import { decodeJwtPayload } from './jwt';

/** The identity client's message when nobody is signed in: not an error worth showing. */
export const SIGNED_OUT_MESSAGE = 'User needs to be authenticated to call this API.';

interface SessionParts {
  userId: string;
  loginId: string | undefined;
  attributes: Record<string, string | undefined>;
  token: string | null;
}

export function buildAuthUser({ userId, loginId, attributes, token }: SessionParts): AuthUser {
  const claims = decodeJwtPayload(token) ?? {};
  const claimText = (name: string) => (typeof claims[name] === 'string' ? (claims[name] as string) : undefined);
  const email = attributes.email ?? claimText('email') ?? loginId ?? '';
  const sub = claimText('sub') ?? userId;
  const user: AuthUser = { profile: { ...claims, ...attributes, email, sub } };
  if (typeof claims.exp === 'number') user.expires_at = claims.exp;
  return user;
}

export type SessionLoad = { user: AuthUser; error: null } | { user: null; error: { message: string } | null };

/** Asks the identity client for the user, the attributes and the token at once. */
export async function loadSession(): Promise<SessionLoad> {
  try {
    const [[current, attributes], token] = await Promise.all([currentUserAndAttributes(), getAuthToken()]);
    const user = buildAuthUser({
      userId: current.userId,
      loginId: current.signInDetails?.loginId,
      attributes,
      token,
    });
    return { user, error: null };
  } catch (failure) {
    const message = failure instanceof Error ? failure.message : '';
    return { user: null, error: message && message !== SIGNED_OUT_MESSAGE ? { message } : null };
  }
}
