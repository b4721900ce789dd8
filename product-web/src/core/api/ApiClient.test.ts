import { afterEach, describe, expect, it, vi } from 'vitest';
import { ActionKeys } from './actionKeys';
import { ApiClient, newActionKey, ServiceError } from './ApiClient';
import { setActiveBaseUrl, staticApiBaseUrl } from '../settings/endpoints';

interface Sent {
  url: string;
  init: RequestInit;
}

function serve(response: () => Response) {
  const sent: Sent[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      sent.push({ url, init });
      return response();
    }),
  );
  return sent;
}

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json; charset=utf-8' } });

const headersOf = (sent: Sent) => sent.init.headers as Record<string, string>;

function makeClient(extra: Partial<ConstructorParameters<typeof ApiClient>[0]> = {}) {
  return new ApiClient({
    baseUrl: 'http://api.test/',
    getHeaders: async (includeContentType = true) => ({
      ...(includeContentType ? { 'Content-Type': 'application/json' } : {}),
      Authorization: 'Bearer t0k',
    }),
    ...extra,
  });
}

afterEach(() => vi.unstubAllGlobals());

describe('ApiClient.request outcomes', () => {
  it.each<[string, () => Response, string]>([
    ['401 whatever the body', () => json(401, { detail: 'token expired' }), 'Unauthorized'],
    ['403 with detail', () => json(403, { detail: 'Not your vessel' }), 'Not your vessel'],
    ['403 without body', () => new Response(null, { status: 403 }), 'Forbidden'],
    ['500 with JSON detail', () => json(500, { detail: 'Index is rebuilding' }), 'Index is rebuilding'],
    ['500 with HTML', () => new Response('<h1>oops</h1>', { status: 500, headers: { 'Content-Type': 'text/html' } }), 'Request failed with status 500'],
    ['422 with a structured detail', () => json(422, { detail: [{ msg: 'bad' }] }), '[{"msg":"bad"}]'],
    ['declared JSON that does not parse', () => new Response('{', { status: 200, headers: { 'Content-Type': 'application/json' } }), ''],
  ])('%s', async (_label, response, message) => {
    serve(response);
    const failure = makeClient().get('/settings/');
    if (message) await expect(failure).rejects.toThrow(message);
    else await expect(failure).rejects.toBeInstanceOf(SyntaxError);
  });

  it('resolves a 204 without content type to the empty text, and JSON answers decoded', async () => {
    serve(() => new Response(null, { status: 204 }));
    await expect(makeClient().delete('/documents/4')).resolves.toBe('');
    serve(() => json(200, { default_mode: 'online' }));
    await expect(makeClient().getUserSettings()).resolves.toEqual({ default_mode: 'online' });
  });

  it('calls the 401 and 403 hooks, the latter with the decoded body', async () => {
    const onUnauthorized = vi.fn();
    const onForbidden = vi.fn();
    const client = makeClient({ onUnauthorized, onForbidden });
    serve(() => json(401, {}));
    await expect(client.get('/x')).rejects.toThrow('Unauthorized');
    serve(() => json(403, { detail: 'no' }));
    await expect(client.get('/x')).rejects.toThrow('no');
    expect(onUnauthorized).toHaveBeenCalledTimes(1);
    expect(onForbidden).toHaveBeenCalledWith({ detail: 'no' });
  });
});

describe('ApiClient requests', () => {
  it('sends JSON headers on every method, also a POST without body, but none of its own on an upload', async () => {
    const sent = serve(() => json(200, {}));
    const client = makeClient();
    await client.runSync();
    const form = new FormData();
    form.append('system_tag', 'Engines');
    await client.uploadDocument(form);

    expect(sent[0].url).toBe('http://api.test/settings/sync-run');
    expect(sent[0].init.method).toBe('POST');
    expect(sent[0].init.body).toBeUndefined();
    expect(headersOf(sent[0])['Content-Type']).toBe('application/json');
    expect(sent[1].url).toBe('http://api.test/documents/upload');
    expect(headersOf(sent[1])['Content-Type']).toBeUndefined();
    expect(headersOf(sent[1]).Authorization).toBe('Bearer t0k');
    expect(sent[1].init.body).toBe(form);
  });

  it("lets the caller's headers win and serialises bodies as JSON", async () => {
    const sent = serve(() => json(200, {}));
    await makeClient().request('/settings/', { method: 'PUT', body: '{}', headers: { Authorization: 'Bearer other' } });
    await makeClient().updateUserSettings({ default_mode: 'offline' });
    expect(headersOf(sent[0]).Authorization).toBe('Bearer other');
    expect(sent[1].init.body).toBe('{"default_mode":"offline"}');
  });
});

describe('sync requests', () => {
  it('go to the API server the UI was built with, whichever service is active, and a refusal there keeps the session', async () => {
    setActiveBaseUrl('https://cloud.example');
    const sent = serve(() => json(401, { detail: 'issuer not trusted' }));
    const onUnauthorized = vi.fn();
    const client = new ApiClient({ getHeaders: async () => ({ Authorization: 'Bearer t0k' }), onUnauthorized });

    await expect(client.getSyncHealth()).rejects.toThrow('Unauthorized');
    await expect(client.runSync()).rejects.toThrow('Unauthorized');
    expect(onUnauthorized).not.toHaveBeenCalled();
    expect(sent.map((s) => s.url)).toEqual([`${staticApiBaseUrl}/settings/sync-health`, `${staticApiBaseUrl}/settings/sync-run`]);

    await expect(client.getUserSettings()).rejects.toThrow('Unauthorized');
    expect(sent[2].url).toBe('https://cloud.example/settings/');
    expect(onUnauthorized).toHaveBeenCalledOnce();
  });
});

describe('files', () => {
  it('come as bytes from the API server the UI was built with, and fail like any request', async () => {
    setActiveBaseUrl('https://cloud.example');
    const sent = serve(() => new Response('%PDF-1.4', { headers: { 'Content-Type': 'application/pdf' } }));
    const client = new ApiClient({
      getHeaders: async (includeContentType = true): Promise<Record<string, string>> =>
        includeContentType ? { 'Content-Type': 'application/json' } : {},
    });
    const blob = await client.getFile('/documents/3/view');
    expect(blob.type).toBe('application/pdf');
    expect(sent[0].url).toBe(`${staticApiBaseUrl}/documents/3/view`);
    expect(headersOf(sent[0])['Content-Type']).toBeUndefined();

    serve(() => json(404, { detail: 'No such document' }));
    const failure = await client.getFile('/documents/4/view').catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ServiceError);
    expect(failure).toMatchObject({ status: 404, detail: 'No such document', message: 'No such document' });
  });
});

describe('action keys', () => {
  it('sends the Idempotency-Key of an action with its write, and only then', async () => {
    const sent = serve(() => json(200, {}));
    const client = makeClient();
    await client.post('/maintenance/add', { task: 'Oil' }, { actionKey: 'key-1' });
    await client.patch('/maintenance/tasks/3/complete', undefined, { syncId: 's-3', actionKey: 'key-2' });
    await client.upload('/documents/upload', new FormData(), { actionKey: 'key-3' });
    await client.post('/maintenance/add', { task: 'Oil' });
    expect(sent.map((request) => headersOf(request)['Idempotency-Key'])).toEqual(['key-1', 'key-2', 'key-3', undefined]);
    expect(headersOf(sent[1])['X-Keelory-Sync-Id']).toBe('s-3');
  });

  it('gives each action a new UUID, and a service log or an upload one of its own', async () => {
    expect(newActionKey()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(newActionKey()).not.toBe(newActionKey());
    const sent = serve(() => json(200, {}));
    const client = makeClient();
    await client.createServiceLog({ system: 'Engines', technician: '', date: '2026-01-02', details: 'Oil' });
    await client.createServiceLog({ system: 'Engines', technician: '', date: '2026-01-02', details: 'Oil' });
    await client.uploadDocument(new FormData());
    const keys = sent.map((request) => headersOf(request)['Idempotency-Key']);
    expect(new Set(keys).size).toBe(3);
  });
});

describe('ActionKeys', () => {
  it('keeps the key for the same request sent again after a failure, and gives a new one otherwise', () => {
    const keys = new ActionKeys();
    const first = keys.keyFor({ task: 'Oil', cost: 80 });
    expect(keys.keyFor({ task: 'Oil', cost: 80 })).toBe(first);
    const changed = keys.keyFor({ task: 'Oil', cost: 90 });
    expect(changed).not.toBe(first);
    keys.done();
    expect(keys.keyFor({ task: 'Oil', cost: 90 })).not.toBe(changed);
  });
});
