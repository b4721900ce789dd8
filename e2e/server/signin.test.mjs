// The UI's identity client (aws-amplify v6) against keelory-api's local
// sign-in service: sign up, sign in, call the API with the id token, refresh,
// read attributes, sign out globally.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { Amplify } from 'aws-amplify';
import {
  signIn, signOut, signUp, fetchAuthSession, fetchUserAttributes, getCurrentUser,
} from 'aws-amplify/auth';
import { cognitoUserPoolsTokenProvider } from 'aws-amplify/auth/cognito';
import { startServer } from './keelory-api.mjs';

const EMAIL = 'skipper@example.com';
const PASSWORD = 'Correct horse 42';
const CLIENT_ID = 'keelory-desktop';

// Node has no localStorage: the identity client keeps its session here.
class MemoryStorage {
  constructor() { this.items = new Map(); }
  async setItem(key, value) { this.items.set(key, value); }
  async getItem(key) { return this.items.has(key) ? this.items.get(key) : null; }
  async removeItem(key) { this.items.delete(key); }
  async clear() { this.items.clear(); }
}

let server;
const storage = new MemoryStorage();

function configureIdentity(endpoint) {
  Amplify.configure({
    Auth: {
      Cognito: {
        userPoolId: 'local_keelory',
        userPoolClientId: CLIENT_ID,
        userPoolEndpoint: endpoint,
        loginWith: { email: true },
      },
    },
  });
  cognitoUserPoolsTokenProvider.setKeyValueStorage(storage);
}

before(async () => {
  server = await startServer();
  server.addUser(EMAIL, PASSWORD);
  configureIdentity(`${server.baseUrl}/identity`);
});

after(async () => {
  await server?.stop();
});

async function getSettings(token) {
  const response = await fetch(`${server.baseUrl}/settings/`, {
    headers: token ? { Authorization: `Bearer ${token}` } : {},
  });
  return { status: response.status, body: await response.json() };
}

test('a wrong password is refused in the protocol\'s own form', async () => {
  await assert.rejects(signIn({ username: EMAIL, password: 'not the password' }), (error) => {
    assert.equal(error.name, 'NotAuthorizedException');
    assert.equal(error.message, 'Incorrect username or password.');
    return true;
  });
  await assert.rejects(signIn({ username: 'nobody@example.com', password: PASSWORD }), {
    name: 'NotAuthorizedException',
  });
});

test('sign in, refresh, read attributes and sign out through aws-amplify', async () => {
  const result = await signIn({ username: EMAIL, password: PASSWORD });
  assert.equal(result.isSignedIn, true);

  const user = await getCurrentUser();
  assert.equal(user.username, EMAIL);
  const prefix = `CognitoIdentityServiceProvider.${CLIENT_ID}`;
  assert.equal(await storage.getItem(`${prefix}.LastAuthUser`), EMAIL);
  assert.ok(await storage.getItem(`${prefix}.${EMAIL}.refreshToken`));

  const session = await fetchAuthSession();
  const idToken = session.tokens.idToken.toString();
  assert.equal(session.tokens.idToken.payload.email, EMAIL);
  assert.equal(user.userId, session.tokens.idToken.payload.sub);
  const settings = await getSettings(idToken);
  assert.equal(settings.status, 200);
  assert.equal(settings.body.default_mode, 'online');
  // The access token is accepted as well.
  assert.equal((await getSettings(session.tokens.accessToken.toString())).status, 200);

  const refreshed = await fetchAuthSession({ forceRefresh: true });
  const refreshedIdToken = refreshed.tokens.idToken.toString();
  assert.notEqual(refreshedIdToken, idToken);
  assert.equal((await getSettings(refreshedIdToken)).status, 200);

  const attributes = await fetchUserAttributes();
  assert.equal(attributes.email, EMAIL);
  assert.equal(attributes.sub, user.userId);

  await signOut({ global: true });
  await assert.rejects(getCurrentUser(), {
    name: 'UserUnAuthenticatedException',
    message: 'User needs to be authenticated to call this API.',
  });
  // Global sign-out revokes the session: its tokens no longer open the API.
  const afterSignOut = await getSettings(refreshedIdToken);
  assert.equal(afterSignOut.status, 401);
  assert.ok(afterSignOut.body.detail);
});

test('a local sign-out revokes the refresh token', async () => {
  await signIn({ username: EMAIL, password: PASSWORD });
  const session = await fetchAuthSession();
  const idToken = session.tokens.idToken.toString();
  await signOut();
  assert.equal((await getSettings(idToken)).status, 401);
});

function signUpWith(email, password) {
  return signUp({ username: email, password, options: { userAttributes: { email } } });
}

test('signUp creates a confirmed account that signs in at once', async () => {
  const email = 'first.mate@example.com';
  const password = 'Mooring line 7';
  const created = await signUpWith(email, password);
  assert.equal(created.isSignUpComplete, true);
  assert.equal(created.nextStep.signUpStep, 'DONE');
  assert.ok(created.userId);

  const result = await signIn({ username: email, password });
  assert.equal(result.isSignedIn, true);
  const user = await getCurrentUser();
  assert.equal(user.userId, created.userId);
  assert.equal(user.username, email);
  const session = await fetchAuthSession();
  assert.equal((await getSettings(session.tokens.idToken.toString())).status, 200);
  await signOut({ global: true });
});

test('signUp refusals arrive as the protocol\'s errors and create nothing', async () => {
  const refusals = [
    [EMAIL, 'Another long password', 'UsernameExistsException', /^An account with the given email already exists\.$/],
    ['bosun@example.com', 'short', 'InvalidPasswordException', /at least 8 characters/],
    ['bosun.example.com', 'Another long password', 'InvalidParameterException', /email/i],
  ];
  for (const [email, password, name, message] of refusals) {
    await assert.rejects(signUpWith(email, password), (error) => {
      assert.equal(error.name, name, email);
      assert.match(error.message, message);
      return true;
    });
  }
  await assert.rejects(signIn({ username: 'bosun@example.com', password: 'short' }), { name: 'NotAuthorizedException' });
});

test('signUp against a sign-in service that cannot be reached fails as a network error', async () => {
  // A port that was free a moment ago: nothing listens there.
  const closedPort = await new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
  configureIdentity(`http://127.0.0.1:${closedPort}/identity`);
  try {
    await assert.rejects(signUpWith('deckhand@example.com', 'Long enough 1'), { name: 'NetworkError' });
  } finally {
    configureIdentity(`${server.baseUrl}/identity`);
  }
});

test('a desktop with a cloud signs the cloud\'s account in with USER_PASSWORD_AUTH, online and then offline', async () => {
  const cloud = await startServer({ env: { KEELORY_ROLE: 'cloud', KEELORY_USER_POOL_ID: 'cloud_fleet' } });
  const cloudIssuer = `http://localhost:${cloud.port}/identity/cloud_fleet`;
  let desktop;
  try {
    cloud.addUser(EMAIL, PASSWORD);
    desktop = await startServer({
      env: { KEELORY_CLOUD_API_URL: cloud.baseUrl, KEELORY_TRUSTED_ISSUER: cloudIssuer },
    });
    configureIdentity(`${desktop.baseUrl}/identity`);
    const options = { authFlowType: 'USER_PASSWORD_AUTH' };
    await assert.rejects(signIn({ username: EMAIL, password: 'not the password', options }), {
      name: 'NotAuthorizedException',
    });
    assert.equal((await signIn({ username: EMAIL, password: PASSWORD, options })).isSignedIn, true);
    const online = (await fetchAuthSession()).tokens.idToken;
    assert.equal(online.payload.iss, cloudIssuer);
    const cloudAnswer = await fetch(`${cloud.baseUrl}/settings/`, { headers: { Authorization: `Bearer ${online}` } });
    assert.equal(cloudAnswer.status, 200);

    await cloud.stop();
    // Reopened offline: attributes and a refresh from this computer, the same user.
    const attributes = await fetchUserAttributes();
    assert.equal(attributes.email, EMAIL);
    assert.equal(attributes.sub, online.payload.sub);
    const offline = (await fetchAuthSession({ forceRefresh: true })).tokens.idToken;
    assert.notEqual(offline.payload.iss, cloudIssuer);
    assert.equal(offline.payload.sub, online.payload.sub);
    const local = await fetch(`${desktop.baseUrl}/settings/`, { headers: { Authorization: `Bearer ${offline}` } });
    assert.equal(local.status, 200);
    await signOut();
  } finally {
    configureIdentity(`${server.baseUrl}/identity`);
    await desktop?.stop();
    await cloud.stop();
  }
});
