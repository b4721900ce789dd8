import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LocationProbe } from '../../test/LocationProbe';
import { signedInUser } from '../../test/fakeAuth';
import type { SessionLoad } from '../identity/session';

const loadSession = vi.hoisted(() => vi.fn<() => Promise<SessionLoad>>());
vi.mock('../identity/session', () => ({ loadSession }));

import { ProductAuthProvider } from '../identity/ProductAuthProvider';
import { AppFrame } from './AppFrame';

const requested: string[] = [];

let sessionsOnServer: object[] = [];
let settingsOnServer: object = { default_mode: 'online' };
let tasksOnServer: object[] = [];

function serveApi() {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init?: RequestInit) => {
      const path = url.replace('http://localhost:8000', '');
      requested.push(init?.method && init.method !== 'GET' ? `${init.method} ${path}` : path);
      let body: unknown = [];
      if (path === '/settings/') body = settingsOnServer;
      if (path === '/maintenance/tasks') body = tasksOnServer;
      if (path === '/chat/') {
        sessionsOnServer = [{ session_id: 'new-1', title: 'Impeller', start_time: '2025-03-01T10:00:00Z' }];
        body = { session_id: 'new-1', reply: 'Replace the impeller yearly.', references: [] };
      }
      if (path === '/chat/history/sessions/') body = sessionsOnServer;
      return new Response(JSON.stringify(body), { headers: { 'Content-Type': 'application/json' } });
    }),
  );
}

function renderAt(path: string) {
  render(
    <ProductAuthProvider>
      <MemoryRouter initialEntries={[path]}>
        <AppFrame />
        <LocationProbe />
      </MemoryRouter>
    </ProductAuthProvider>,
  );
}

const location = () => screen.getByTestId('location').textContent;

beforeEach(() => {
  requested.length = 0;
  sessionsOnServer = [];
  settingsOnServer = { default_mode: 'online' };
  tasksOnServer = [];
  serveApi();
});
afterEach(() => {
  vi.unstubAllGlobals();
  loadSession.mockReset();
});

describe('AppFrame', () => {
  it('shows only a spinner while the session loads', () => {
    loadSession.mockReturnValue(new Promise(() => undefined));
    renderAt('/documents');
    expect(screen.getByRole('status', { name: 'Loading' })).toBeInTheDocument();
    expect(location()).toBe('/documents');
  });

  it('draws the sign-in page at once when no session is stored, without asking the identity client', async () => {
    render(
      <ProductAuthProvider signedOutAtStart>
        <MemoryRouter initialEntries={['/']}>
          <AppFrame />
          <LocationProbe />
        </MemoryRouter>
      </ProductAuthProvider>,
    );
    expect(screen.queryByRole('status', { name: 'Loading' })).not.toBeInTheDocument();
    expect(await screen.findByText('Sign in to access your vessel workspace.')).toBeInTheDocument();
    expect(location()).toBe('/login');
    expect(loadSession).not.toHaveBeenCalled();
  });

  it('sends a signed-out visitor from any page to the sign-in page, without sidebar', async () => {
    loadSession.mockResolvedValue({ user: null, error: null });
    renderAt('/documents');
    expect(await screen.findByText('Sign in to access your vessel workspace.')).toBeInTheDocument();
    expect(location()).toBe('/login');
    expect(screen.queryByRole('complementary', { name: 'Sidebar' })).not.toBeInTheDocument();
    expect(requested).toEqual([]);
  });

  it('opens help with F1 signed out (with the way back to sign in) and signed in, and from the sidebar', async () => {
    loadSession.mockResolvedValue({ user: null, error: null });
    renderAt('/login');
    await screen.findByText('Sign in to access your vessel workspace.');
    fireEvent.keyDown(window, { key: 'F1' });
    expect(await screen.findByRole('heading', { name: 'Resetting a password' })).toBeInTheDocument();
    expect(location()).toBe('/help');
    fireEvent.click(screen.getByRole('link', { name: 'Back to sign in' }));
    await waitFor(() => expect(location()).toBe('/login'));
    cleanup();

    loadSession.mockResolvedValue({ user: signedInUser, error: null });
    renderAt('/documents');
    await screen.findByRole('complementary', { name: 'Sidebar' });
    fireEvent.keyDown(window, { key: 'F1', ctrlKey: true });
    expect(location()).toBe('/documents');
    fireEvent.keyDown(window, { key: 'F1' });
    await waitFor(() => expect(location()).toBe('/help'));
    expect(await screen.findByRole('heading', { name: 'Where your data and logs are' })).toBeInTheDocument();
    expect(screen.queryByRole('link', { name: 'Back to sign in' })).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole('link', { name: 'Upload' }));
    await waitFor(() => expect(location()).toBe('/documents'));
    fireEvent.click(screen.getByRole('link', { name: 'Help' }));
    await waitFor(() => expect(location()).toBe('/help'));
  });

  it('lands a window started at the entry address on the assistant, then where the owner left', async () => {
    localStorage.clear();
    loadSession.mockResolvedValue({ user: signedInUser, error: null });
    renderAt('/');
    await waitFor(() => expect(location()).toBe('/chat'));
    cleanup();

    renderAt('/maintenance/calendar');
    await screen.findByRole('complementary', { name: 'Sidebar' });
    cleanup();
    renderAt('/');
    await waitFor(() => expect(location()).toBe('/maintenance/calendar'));
    cleanup();
    // The desktop window's own entry address.
    renderAt('/index.html');
    await waitFor(() => expect(location()).toBe('/maintenance/calendar'));
    cleanup();

    // Back in a conversation: its messages are loaded.
    renderAt('/chat/abc-123');
    await screen.findByText('System Ready');
    cleanup();
    requested.length = 0;
    renderAt('/');
    await waitFor(() => expect(location()).toBe('/chat/abc-123'));
    await waitFor(() => expect(requested).toContain('/chat/history/abc-123'));
    cleanup();

    // Another owner on the same computer starts on the assistant, not in someone else's place.
    loadSession.mockResolvedValue({ user: { ...signedInUser, profile: { email: 'mate@example.com', sub: 'other-sub' } }, error: null });
    renderAt('/');
    await waitFor(() => expect(location()).toBe('/chat'));
  });

  it('sends an unknown path home once signed in, and loads sessions and settings', async () => {
    loadSession.mockResolvedValue({ user: signedInUser, error: null });
    renderAt('/no/such/page');
    expect(await screen.findByText('Technical Intelligence')).toBeInTheDocument();
    expect(location()).toBe('/');
    expect(screen.getByRole('complementary', { name: 'Sidebar' })).toBeInTheDocument();
    await waitFor(() => expect(requested).toEqual(expect.arrayContaining(['/chat/history/sessions/', '/settings/'])));
  });

  it('announces the maintenance due once signed in, and its click opens the checklist; nothing when reminders are off', async () => {
    const shown: { title: string; body?: string; onclick: (() => void) | null }[] = [];
    vi.stubGlobal(
      'Notification',
      class {
        static permission = 'granted';
        onclick: (() => void) | null = null;
        constructor(title: string, options?: NotificationOptions) {
          shown.push(Object.assign(this, { title, body: options?.body }));
        }
        close() {}
      },
    );
    localStorage.clear();
    const tomorrow = new Date(Date.now() + 24 * 60 * 60 * 1000);
    const pad = (value: number) => String(value).padStart(2, '0');
    tasksOnServer = [
      { id: 4, task: 'Check the impeller', next_due_date: `${tomorrow.getFullYear()}-${pad(tomorrow.getMonth() + 1)}-${pad(tomorrow.getDate())}` },
    ];
    loadSession.mockResolvedValue({ user: signedInUser, error: null });
    renderAt('/documents');
    await waitFor(() => expect(shown).toHaveLength(1));
    expect(shown[0]).toMatchObject({ title: 'Keelory', body: '1 maintenance task due this week' });
    act(() => shown[0].onclick?.());
    await waitFor(() => expect(location()).toBe('/maintenance/checklist'));
    cleanup();

    // Opened again the same day: already announced.
    requested.length = 0;
    renderAt('/documents');
    await waitFor(() => expect(requested).toContain('/maintenance/tasks'));
    cleanup();

    localStorage.clear();
    settingsOnServer = { default_mode: 'online', maintenance_reminders: false };
    requested.length = 0;
    renderAt('/documents');
    await waitFor(() => expect(requested).toContain('/settings/'));
    expect(requested).not.toContain('/maintenance/tasks');
    expect(shown).toHaveLength(1);
  });

  it('serves the account page at /profile too', async () => {
    loadSession.mockResolvedValue({ user: signedInUser, error: null });
    renderAt('/profile');
    expect(await screen.findByRole('heading', { name: 'Account' })).toBeInTheDocument();
    expect(screen.getByText('skipper@example.com', { selector: 'p' })).toBeInTheDocument();
  });

  it("loads a conversation's messages from its address", async () => {
    loadSession.mockResolvedValue({ user: signedInUser, error: null });
    renderAt('/chat/abc-123');
    await waitFor(() => expect(requested).toContain('/chat/history/abc-123'));
    expect(await screen.findByText('System Ready')).toBeInTheDocument();
  });

  it("makes a new chat's first reply its session: one question, one answer, address replaced, list reloaded", async () => {
    loadSession.mockResolvedValue({ user: signedInUser, error: null });
    renderAt('/chat');
    const composer = await screen.findByPlaceholderText('Message Assistant...');
    await waitFor(() => expect(requested).toContain('/settings/'));
    const user = userEvent.setup();
    await user.type(composer, 'How often is the impeller changed?{Enter}');
    expect(await screen.findByText('Replace the impeller yearly.')).toBeInTheDocument();
    expect(screen.getAllByText('How often is the impeller changed?')).toHaveLength(1);
    await waitFor(() => expect(location()).toBe('/chat/new-1'));
    expect(requested).not.toContain('/chat/history/new-1');
    expect(await screen.findByRole('button', { name: 'Impeller' })).toBeInTheDocument();

    await user.hover(screen.getByRole('button', { name: 'Impeller' }));
    sessionsOnServer = [];
    await user.click(screen.getByRole('button', { name: 'Delete Impeller' }));
    await waitFor(() => expect(location()).toBe('/chat'));
    expect(requested).toContain('DELETE /chat/history/new-1');
    expect(screen.queryByText('Replace the impeller yearly.')).not.toBeInTheDocument();
  });
});
