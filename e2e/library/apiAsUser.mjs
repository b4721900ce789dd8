// Calls keelory-api directly with the token the signed-in page holds, to
// prepare or check server state beside what the UI shows.
import { API_URL } from '../ui/harness.mjs';

const STORAGE_PREFIX = 'CognitoIdentityServiceProvider.keelory-desktop';

export async function idTokenOf(page) {
  const token = await page.evaluate((prefix) => {
    const user = localStorage.getItem(`${prefix}.LastAuthUser`);
    return user ? localStorage.getItem(`${prefix}.${user}.idToken`) : null;
  }, STORAGE_PREFIX);
  if (!token) throw new Error('the page holds no id token; sign in first');
  return token;
}

/** A JSON request as the page's user; fails with the server's detail on an error status. */
export async function apiAsUser(page, path, { method = 'GET', body } = {}) {
  const response = await fetch(`${API_URL}${path}`, {
    method,
    headers: {
      Authorization: `Bearer ${await idTokenOf(page)}`,
      ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
  return text ? JSON.parse(text) : null;
}
