import { afterEach, describe, expect, it, vi } from 'vitest';
import { flattenExchanges, sendChatMessage } from './chat';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('flattenExchanges', () => {
  it('turns n exchanges into 2n messages, question first, with ids 1..2n', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2025-03-01T10:00:00.000Z'));
    const reference = { label: 'Engine manual', source_id: 3 };
    const messages = flattenExchanges('s-1', [
      { message: 'q1', reply: 'a1', references: [reference], timestamp: '2025-01-01T08:00:00Z' },
      { message: 'q2', reply: 'a2' },
      { message: 'q3', reply: 'a3', timestamp: '2025-01-02T08:00:00Z' },
    ]);
    expect(messages.map((m) => [m.id, m.role, m.content, m.session_id])).toEqual([
      [1, 'user', 'q1', 's-1'],
      [2, 'assistant', 'a1', 's-1'],
      [3, 'user', 'q2', 's-1'],
      [4, 'assistant', 'a2', 's-1'],
      [5, 'user', 'q3', 's-1'],
      [6, 'assistant', 'a3', 's-1'],
    ]);
    expect(messages[1].references).toEqual([reference]);
    expect(messages[0].references).toBeUndefined();
    expect(messages[2].timestamp).toBe('2025-03-01T10:00:00.000Z');
    expect(messages[3].timestamp).toBe(messages[2].timestamp);
    expect(messages[5].references).toEqual([]);
  });
});

describe('sendChatMessage', () => {
  it('posts the four keys in order, with null for a missing session and tag', async () => {
    const fetchMock = vi.fn(async () => new Response('{"session_id":"n","reply":"r"}', { headers: { 'Content-Type': 'application/json' } }));
    vi.stubGlobal('fetch', fetchMock);
    await sendChatMessage('  oil grade? ', null, 'offline', null);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://localhost:8000/chat/');
    expect(init.body).toBe('{"message":"  oil grade? ","system_tag":null,"mode":"offline","session_id":null}');
  });
});
