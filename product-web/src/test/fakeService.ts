import { vi } from 'vitest';

/** One request the page made, with its body decoded. */
export interface SeenRequest {
  method: string;
  /** Path and query after the base URL, e.g. "/maintenance/tasks/4/reschedule?new_date=2027-01-02". */
  path: string;
  url: string;
  headers: Record<string, string>;
  /** The body as sent, when it was text. */
  text?: string;
  json?: unknown;
  form?: FormData;
}

type Answer = Response | Promise<Response> | unknown;
type Handler = (request: SeenRequest) => Answer;

export const json = (body: unknown, status = 200) => Response.json(body, { status });

/**
 * Stands in for the network: each route ("METHOD /path", the query left out)
 * answers with a Response, a promise of one, or a body sent as JSON. An
 * unrouted request fails with 404, as the service would.
 */
export function fakeService(routes: Record<string, Handler>) {
  const requests: SeenRequest[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = new URL(String(input));
    const body = init.body;
    const request: SeenRequest = {
      method: init.method ?? 'GET',
      path: `${url.pathname}${url.search}`,
      url: url.toString(),
      headers: (init.headers ?? {}) as Record<string, string>,
      text: typeof body === 'string' ? body : undefined,
      json: typeof body === 'string' && body !== '' ? JSON.parse(body) : undefined,
      form: body instanceof FormData ? body : undefined,
    };
    requests.push(request);
    const handler = routes[`${request.method} ${url.pathname}`];
    if (!handler) return json({ detail: 'Not Found' }, 404);
    const answer = await handler(request);
    return answer instanceof Response ? answer : json(answer);
  });
  vi.stubGlobal('fetch', fetchMock);
  return {
    requests,
    /** The requests of one method and path, in order. */
    calls: (method: string, pathname: string) =>
      requests.filter((request) => request.method === method && request.path.split('?')[0] === pathname),
  };
}

/** A promise to settle by hand, for answers that must arrive in a chosen order. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
