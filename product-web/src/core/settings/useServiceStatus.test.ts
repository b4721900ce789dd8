import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const settings = vi.hoisted(() => ({ API_BASE_URL: 'http://localhost:8000', CLOUD_API_URL: 'https://cloud.example' }));
vi.mock('./buildSettings', () => ({ buildSettings: settings }));

import { getActiveBaseUrl } from './endpoints';
import { useServiceStatus } from './useServiceStatus';

type FetchOutcome = 'ok' | 'unavailable' | 'network-error' | 'hang';

function fakeFetch(outcome: () => FetchOutcome) {
  return vi.fn((url: string, init?: RequestInit) => {
    expect(url).toBe('https://cloud.example/health');
    expect(init?.headers).toBeUndefined();
    switch (outcome()) {
      case 'ok':
        return Promise.resolve(new Response('{}', { status: 200 }));
      case 'unavailable':
        return Promise.resolve(new Response('down', { status: 503 }));
      case 'network-error':
        return Promise.reject(new TypeError('Failed to fetch'));
      case 'hang':
        return new Promise<Response>((_resolve, reject) => {
          init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
        });
    }
  });
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  settings.CLOUD_API_URL = 'https://cloud.example';
});

describe('useServiceStatus', () => {
  it.each<[FetchOutcome, boolean, string]>([
    ['ok', true, 'https://cloud.example'],
    ['unavailable', false, 'http://localhost:8000'],
    ['network-error', false, 'http://localhost:8000'],
  ])('a probe answered with %s chooses the right service', async (outcome, online, url) => {
    vi.stubGlobal('fetch', fakeFetch(() => outcome));
    const { result } = renderHook(() => useServiceStatus());
    expect(result.current).toEqual({ isOnline: true, checking: true, activeApiUrl: 'https://cloud.example' });
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(result.current).toEqual({ isOnline: online, checking: false, activeApiUrl: url });
    expect(getActiveBaseUrl()).toBe(url);
  });

  it('aborts a silent probe after 5 s, and a later probe 30 s on switches back', async () => {
    let outcome: FetchOutcome = 'hang';
    const fetchMock = fakeFetch(() => outcome);
    vi.stubGlobal('fetch', fetchMock);
    const { result } = renderHook(() => useServiceStatus());
    await act(async () => vi.advanceTimersByTimeAsync(4_999));
    expect(result.current.checking).toBe(true);
    expect(getActiveBaseUrl()).toBe('https://cloud.example');
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(result.current).toEqual({ isOnline: false, checking: false, activeApiUrl: 'http://localhost:8000' });

    outcome = 'ok';
    await act(async () => vi.advanceTimersByTimeAsync(25_000));
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(result.current.isOnline).toBe(true);
    expect(getActiveBaseUrl()).toBe('https://cloud.example');
  });

  it('sends no probe at all without a cloud API', async () => {
    settings.CLOUD_API_URL = '';
    const fetchMock = fakeFetch(() => 'ok');
    vi.stubGlobal('fetch', fetchMock);
    const { result, unmount } = renderHook(() => useServiceStatus());
    await act(async () => vi.advanceTimersByTimeAsync(90_000));
    expect(fetchMock).not.toHaveBeenCalled();
    expect(result.current).toEqual({ isOnline: true, checking: false, activeApiUrl: 'http://localhost:8000' });
    unmount();
  });

  it('stops probing when unmounted', async () => {
    const fetchMock = fakeFetch(() => 'ok');
    vi.stubGlobal('fetch', fetchMock);
    const { unmount } = renderHook(() => useServiceStatus());
    await act(async () => vi.advanceTimersByTimeAsync(0));
    unmount();
    await act(async () => vi.advanceTimersByTimeAsync(120_000));
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });
});
