import { act, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../core/api/ApiClient';
import type { StorageUsage } from '../core/api/records';
import { fakeAuth, WithAuth } from '../test/fakeAuth';
import type { ProductAuthContextValue } from '../core/identity/authContext';
import AccountPage from './AccountPage';

const usage: StorageUsage = {
  chat_history_size: '0.2 MB',
  chat_history_bytes: 200_000,
  documents_size: '3.1 MB',
  documents_bytes: 3_100_000,
  total_storage: '3.3 MB',
  total_storage_bytes: 3_300_000,
};

function renderAccount(auth: ProductAuthContextValue = fakeAuth()) {
  return render(
    <MemoryRouter>
      <WithAuth value={auth}>
        <AccountPage />
      </WithAuth>
    </MemoryRouter>,
  );
}

/** A storage request the test answers by hand. */
function pendingLoads() {
  const answers: Array<(value: StorageUsage) => void> = [];
  const failures: Array<(error: Error) => void> = [];
  const spy = vi.spyOn(apiClient, 'getStorageUsage').mockImplementation(
    () =>
      new Promise<StorageUsage>((resolve, reject) => {
        answers.push(resolve);
        failures.push(reject);
      }),
  );
  return { spy, answers, failures };
}

const flush = () => act(async () => vi.advanceTimersByTimeAsync(0));

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('AccountPage', () => {
  it('shows the e-mail, the system id and the storage once loaded', async () => {
    const { answers } = pendingLoads();
    renderAccount();
    expect(screen.getByText('Loading Account')).toBeInTheDocument();
    answers[0](usage);
    await flush();
    expect(screen.getByText('skipper@example.com')).toBeInTheDocument();
    expect(screen.getByText('7f3c9a10-sub')).toBeInTheDocument();
    expect(screen.getByText('3.3 MB')).toBeInTheDocument();
    expect(screen.getByText('3.1 MB')).toBeInTheDocument();
    expect(screen.getByText('0.2 MB')).toBeInTheDocument();
  });

  it('reloads silently every 30 s and drops a Refresh while a load runs', async () => {
    const { spy, answers } = pendingLoads();
    const { unmount } = renderAccount();
    answers[0](usage);
    await flush();
    expect(spy).toHaveBeenCalledTimes(1);

    await act(async () => vi.advanceTimersByTimeAsync(30_000));
    expect(spy).toHaveBeenCalledTimes(2);
    // A silent load keeps the page (no spinner) and the refresh icon still.
    expect(screen.queryByText('Loading Account')).not.toBeInTheDocument();
    act(() => screen.getByRole('button', { name: 'Refresh' }).click());
    expect(spy).toHaveBeenCalledTimes(2);

    answers[1]({ ...usage, total_storage: '' });
    await flush();
    expect(screen.getByText('—')).toBeInTheDocument();
    act(() => screen.getByRole('button', { name: 'Refresh' }).click());
    expect(spy).toHaveBeenCalledTimes(3);

    unmount();
    await act(async () => vi.advanceTimersByTimeAsync(120_000));
    expect(spy).toHaveBeenCalledTimes(3);
  });

  it('keeps the last data under the error box when a load fails, and clears the error on the next one', async () => {
    const { answers, failures } = pendingLoads();
    renderAccount();
    answers[0](usage);
    await flush();
    await act(async () => vi.advanceTimersByTimeAsync(30_000));
    failures[1](new Error('Request failed with status 500'));
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('Request failed with status 500');
    expect(screen.getByText('3.3 MB')).toBeInTheDocument();

    act(() => screen.getByRole('button', { name: 'Refresh' }).click());
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('offers sign-in to a signed-out visitor and loads nothing', async () => {
    const { spy } = pendingLoads();
    const auth = fakeAuth({ user: null });
    renderAccount(auth);
    expect(screen.getByRole('heading', { name: 'Access Restricted' })).toBeInTheDocument();
    act(() => screen.getByRole('button', { name: 'Sign In' }).click());
    expect(auth.signinRedirect).toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTimeAsync(60_000));
    expect(spy).not.toHaveBeenCalled();
  });

  it('signs out by dropping the user first, then the global sign-out', async () => {
    const { answers } = pendingLoads();
    const calls: string[] = [];
    const auth = fakeAuth({
      removeUser: vi.fn(async () => void calls.push('removeUser')),
      signoutRedirect: vi.fn(async () => void calls.push('signoutRedirect')),
    });
    renderAccount(auth);
    answers[0](usage);
    await flush();
    act(() => screen.getByRole('button', { name: 'Sign Out' }).click());
    await flush();
    expect(calls).toEqual(['removeUser', 'signoutRedirect']);
  });
});
