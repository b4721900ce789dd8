import { Amplify } from 'aws-amplify';
import { fetchAuthSession, signIn, signOut, signUp, type SignInOutput, type SignUpOutput } from 'aws-amplify/auth';
import { getAppConfig } from '../settings/appConfig';

let configured = false;

/** Tells the identity client about the user pool; only the first call does anything. */
export function configureIdentity(): void {
  if (configured) return;
  configured = true;
  const config = getAppConfig();
  const domain = config.cognitoDomain?.trim();
  Amplify.configure({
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
  });
}

/** The id token, else the access token, else null; never fails (the client renews expired tokens itself). */
export async function getAuthToken(): Promise<string | null> {
  try {
    const { tokens } = await fetchAuthSession();
    return tokens?.idToken?.toString() ?? tokens?.accessToken?.toString() ?? null;
  } catch {
    return null;
  }
}

export function signInWithPassword(username: string, password: string): Promise<SignInOutput> {
  return signIn({ username, password });
}

/** Creates an account whose user name is its e-mail address (the local sign-in service confirms it at once). */
export function signUpWithPassword(email: string, password: string): Promise<SignUpOutput> {
  return signUp({ username: email, password, options: { userAttributes: { email } } });
}

/** Clears the stored session; a global sign-out also revokes the tokens on every device. */
export function signOutGlobally(global = true): Promise<void> {
  return signOut({ global });
}
