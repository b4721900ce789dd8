import { buildSettings, DEFAULT_CLIENT_ID, DEFAULT_USER_POOL_ID } from './buildSettings';

/** What the identity client is told; rebuilt on every call (cheap, no state). */
export interface AppConfig {
  cognitoUserPoolId: string;
  cognitoClientId: string;
  cognitoDomain?: string;
  cognitoUserPoolEndpoint?: string;
  redirectUri: string;
  logoutUri: string;
}

function setting(value: string): string | undefined {
  const trimmed = value.trim();
  return trimmed === '' ? undefined : trimmed;
}

export function getAppConfig(): AppConfig {
  const origin = window.location.origin;
  return {
    cognitoUserPoolId: setting(buildSettings.COGNITO_USER_POOL_ID) ?? DEFAULT_USER_POOL_ID,
    cognitoClientId: setting(buildSettings.COGNITO_CLIENT_ID) ?? DEFAULT_CLIENT_ID,
    cognitoDomain: setting(buildSettings.COGNITO_DOMAIN),
    cognitoUserPoolEndpoint: setting(buildSettings.COGNITO_USER_POOL_ENDPOINT),
    redirectUri: setting(buildSettings.OIDC_REDIRECT_URI) ?? origin,
    logoutUri: setting(buildSettings.OIDC_LOGOUT_URI) ?? origin,
  };
}

const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);

/**
 * Whether the identity endpoint is the sign-in service of the API server on
 * this computer (the desktop build's), where people create offline accounts
 * themselves.
 */
export function usesLocalSignInService(config: AppConfig = getAppConfig()): boolean {
  const endpoint = config.cognitoUserPoolEndpoint;
  if (!endpoint) return false;
  try {
    return LOOPBACK_HOSTS.has(new URL(endpoint).hostname);
  } catch {
    return false;
  }
}
