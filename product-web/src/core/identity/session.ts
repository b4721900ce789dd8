import type { AuthUser } from './authContext';
import { getAppConfig, usesLocalSignInService } from '../settings/appConfig';
import { hasCloudApi } from '../settings/endpoints';
import { currentUserAndAttributes, getAuthToken, refreshIdentityTokens } from './identity';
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

/**
 * Whether the token was issued by the desktop's own sign-in service (a session begun while the cloud was away),
 * which only this computer accepts; the cloud's own tokens name the cloud as their issuer.
 */
export function issuedOnThisComputer(token: string | null, config = getAppConfig()): boolean {
  const issuer = decodeJwtPayload(token)?.iss;
  const endpoint = config.cognitoUserPoolEndpoint?.replace(/\/$/, '');
  return typeof issuer === 'string' && !!endpoint && usesLocalSignInService(config) && issuer.startsWith(`${endpoint}/`);
}

/** The token, traded for the cloud's own first when it is one only this computer accepts and a cloud is set up. */
async function tokenForEitherService(): Promise<string | null> {
  const token = await getAuthToken();
  if (!hasCloudApi() || !issuedOnThisComputer(token)) return token;
  await refreshIdentityTokens();
  return getAuthToken();
}

/** Asks the identity client for the user, the attributes and the token at once. */
export async function loadSession(): Promise<SessionLoad> {
  try {
    const [[current, attributes], token] = await Promise.all([currentUserAndAttributes(), tokenForEitherService()]);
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
