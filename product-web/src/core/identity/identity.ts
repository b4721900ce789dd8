import type { SignInOutput, SignUpOutput } from 'aws-amplify/auth';
import { getAppConfig, usesLocalSignInService } from '../settings/appConfig';

type AuthApi = typeof import('aws-amplify/auth');

let client: Promise<AuthApi> | null = null;

/**
 * The identity client, loaded on first use and configured for the user pool. It is a third of the
 * start-up JavaScript, so the first page draws while it loads; a failed load is retried on the next call.
 */
function identityClient(): Promise<AuthApi> {
  client ??= Promise.all([import('aws-amplify'), import('aws-amplify/auth')]).then(
    ([{ Amplify }, auth]) => {
      Amplify.configure(amplifyConfig());
      return auth;
    },
    (failure: unknown) => {
      client = null;
      throw failure;
    },
  );
  return client;
}

function amplifyConfig() {
  const config = getAppConfig();
  const domain = config.cognitoDomain?.trim();
  return {
    Auth: {
      Cognito: {
        userPoolId: config.cognitoUserPoolId,
        userPoolClientId: config.cognitoClientId,
        ...(config.cognitoUserPoolEndpoint ? { userPoolEndpoint: config.cognitoUserPoolEndpoint } : {}),
        loginWith: {
          email: true,
          ...(domain
            ? {
                oauth: {
                  domain,
                  scopes: ['email', 'openid', 'phone'],
                  redirectSignIn: [config.redirectUri],
                  redirectSignOut: [config.logoutUri],
                  responseType: 'code' as const,
                },
              }
            : {}),
        },
      },
    },
  };
}

/** Starts loading the identity client and tells it about the user pool; resolves once it is ready. */
export async function configureIdentity(): Promise<void> {
  await identityClient();
}

/** The id token, else the access token, else null; never fails (the client renews expired tokens itself). */
export async function getAuthToken(): Promise<string | null> {
  try {
    const { tokens } = await (await identityClient()).fetchAuthSession();
    return tokens?.idToken?.toString() ?? tokens?.accessToken?.toString() ?? null;
  } catch {
    return null;
  }
}

/**
 * Against the desktop's own sign-in service the password itself is sent (over loopback), so that the service can
 * sign the same account in later without the cloud; the password never leaves the computer. A service that does
 * not take that flow (a cloud instance on this machine, an older desktop server) gets the usual SRP exchange.
 */
export async function signInWithPassword(username: string, password: string): Promise<SignInOutput> {
  const auth = await identityClient();
  if (usesLocalSignInService()) {
    try {
      return await auth.signIn({ username, password, options: { authFlowType: 'USER_PASSWORD_AUTH' } });
    } catch (failure) {
      if (!(failure instanceof Error) || failure.name !== 'InvalidParameterException') throw failure;
    }
  }
  return auth.signIn({ username, password });
}

/**
 * Renews the tokens now instead of at expiry: after the connection switches to the cloud, the desktop's sign-in
 * service trades a session made offline for tokens the cloud accepts. Never fails (a refusal shows at the next call).
 */
export async function refreshIdentityTokens(): Promise<void> {
  try {
    await (await identityClient()).fetchAuthSession({ forceRefresh: true });
  } catch {
    // The next request signs the user out if the session is really gone.
  }
}

/** Creates an account whose user name is its e-mail address (the local sign-in service confirms it at once). */
export async function signUpWithPassword(email: string, password: string): Promise<SignUpOutput> {
  return (await identityClient()).signUp({ username: email, password, options: { userAttributes: { email } } });
}

/** Clears the stored session; a global sign-out also revokes the tokens on every device. */
export async function signOutGlobally(global = true): Promise<void> {
  return (await identityClient()).signOut({ global });
}

/** The signed-in user and their attributes, as the identity client knows them. */
export async function currentUserAndAttributes() {
  const auth = await identityClient();
  return Promise.all([auth.getCurrentUser(), auth.fetchUserAttributes()]);
}
