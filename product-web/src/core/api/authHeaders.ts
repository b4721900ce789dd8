import { getAuthToken } from '../identity/identity';

export type HeaderMap = Record<string, string>;

/** JSON content type (unless told otherwise) and the bearer token when there is one. */
export async function getAuthHeaders(includeContentType = true): Promise<HeaderMap> {
  const token = await getAuthToken();
  const headers: HeaderMap = {};
  if (includeContentType) headers['Content-Type'] = 'application/json';
  if (token) headers.Authorization = `Bearer ${token}`;
  return headers;
}
