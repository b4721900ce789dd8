import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LocationProbe } from '../../test/LocationProbe';
import { signedInUser } from '../../test/fakeAuth';
import type { SessionLoad } from '../identity/session';
import type { ServiceStatus } from '../settings/useServiceStatus';

const loadSession = vi.hoisted(() => vi.fn<() => Promise<SessionLoad>>());
const serviceStatus = vi.hoisted(() => ({ current: { isOnline: true, checking: false, activeApiUrl: '' } as ServiceStatus }));
vi.mock('../identity/session', () => ({ loadSession }));
vi.mock('../settings/useServiceStatus', () => ({ useServiceStatus: () => serviceStatus.current }));
// A cloud is set up: the sidebar then says whether it answers.
vi.mock('../settings/endpoints', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../settings/endpoints')>()),
  hasCloudApi: () => true,
}));

import { ProductAuthProvider } from '../identity/ProductAuthProvider';
import { AppFrame } from './AppFrame';

interface Server {
  settings: Response | null;
  settingsServed: boolean;
  chat: () => Promise<Response>;
  chatBodies: string[];
}

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

let server: Server;

function serve() {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const path = url.replace('http://localhost:8000', '');
      if (path === '/settings/') {
        server.settingsServed = true;
        return server.settings ?? json({ detail: 'settings store unavailable' }, 500);
      }
      if (path === '/chat/' && init.method === 'POST') {
        server.chatBodies.push(init.body as string);
        return server.chat();
      }
      if (path === '/chat/history/sessions/') return json([{ session_id: 'new-1', title: 'Oil', start_time: '2024-03-05T14:30:00Z' }]);
      return json([]);
    }),
  );
}

async function openNewChat() {
  render(
    <ProductAuthProvider>
      <MemoryRouter initialEntries={['/chat']}>
        <AppFrame />
        <LocationProbe />
      </MemoryRouter>
    </ProductAuthProvider>,
  );
  const composer = await screen.findByPlaceholderText('Message Assistant...');
  // Let the settings answer reach the frame before anything is sent.
  await waitFor(() => expect(server.settingsServed).toBe(true));
  await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
  return composer;
}

beforeEach(() => {
  Element.prototype.scrollIntoView = vi.fn();
  loadSession.mockResolvedValue({ user: signedInUser, error: null });
  serviceStatus.current = { isOnline: true, checking: false, activeApiUrl: '' };
  server = {
    settings: json({ default_mode: 'online' }),
    settingsServed: false,
    chat: async () => json({ session_id: 'new-1', reply: 'Use **15W-40**.', references: [] }),
    chatBodies: [],
  };
  serve();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('handleSendMessage', () => {
  it('shows the question at once and sends it as typed, with no tag and no session', async () => {
    let answer: (response: Response) => void = () => undefined;
    server.chat = () => new Promise((resolve) => (answer = resolve));
    const composer = await openNewChat();
    const user = userEvent.setup();
    await user.type(composer, ' Which oil? {Enter}');

    expect(await screen.findByText('Which oil?')).toBeInTheDocument();
    expect(screen.getByText('Analyzing Archive')).toBeInTheDocument();
    await waitFor(() => expect(server.chatBodies).toHaveLength(1));
    expect(server.chatBodies[0]).toBe('{"message":" Which oil? ","system_tag":null,"mode":"online","session_id":null}');

    answer(json({ session_id: 'new-1', reply: 'Use **15W-40**.', references: [] }));
    expect(await screen.findByText('15W-40')).toBeInTheDocument();
    await waitFor(() => expect(screen.getByTestId('location')).toHaveTextContent('/chat/new-1'));
    expect(screen.queryByText('Analyzing Archive')).not.toBeInTheDocument();
  });

  it('takes the question back and shows why when sending fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    server.chat = async () => json({ detail: 'No documents are indexed yet.' }, 500);
    const composer = await openNewChat();
    await userEvent.setup().type(composer, 'Which oil?{Enter}');

    expect(await screen.findByRole('alert')).toHaveTextContent('No documents are indexed yet.');
    expect(screen.queryByText('Which oil?')).not.toBeInTheDocument();
    expect(composer).toHaveValue('');
    expect(console.error).toHaveBeenCalledWith('Error in handleSendMessage:', expect.any(Error));
    expect(screen.getByTestId('location')).toHaveTextContent(/^\/chat$/);
  });

  it('sends nothing while the settings are not loaded', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    server.settings = null;
    const composer = await openNewChat();
    expect(console.error).toHaveBeenCalledWith('Failed to fetch settings:', expect.any(Error));
    await userEvent.setup().type(composer, 'Which oil?{Enter}');

    expect(composer).toHaveValue('');
    expect(screen.queryByText('Which oil?')).not.toBeInTheDocument();
    expect(server.chatBodies).toEqual([]);
  });

  it('sends the chosen system tag and keeps it across a new chat', async () => {
    const composer = await openNewChat();
    const user = userEvent.setup();
    await user.hover(screen.getByRole('button', { name: 'Select System' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Navigation' }));
    await user.type(composer, 'Chart plotter freezes{Enter}');
    await waitFor(() => expect(server.chatBodies).toHaveLength(1));
    expect(JSON.parse(server.chatBodies[0] ?? '{}')).toMatchObject({ system_tag: 'Navigation' });

    await user.click(screen.getByRole('button', { name: 'New Chat' }));
    await waitFor(() => expect(screen.getByTestId('location')).toHaveTextContent(/^\/chat$/));
    expect(screen.getByRole('button', { name: 'Navigation' })).toBeInTheDocument();
  });

  it.each([
    [true, 'online', 'online'],
    [true, 'offline', 'offline'],
    [false, 'online', 'offline'],
    [false, 'offline', 'offline'],
  ])('with the cloud reachable %s and default_mode %s sends mode %s', async (isOnline, defaultMode, expectedMode) => {
    serviceStatus.current = { isOnline, checking: false, activeApiUrl: '' };
    server.settings = json({ default_mode: defaultMode });
    const composer = await openNewChat();
    const expectedLabel = !isOnline ? 'Offline' : defaultMode === 'offline' ? 'Forced offline' : 'Online';
    expect(screen.getByText(expectedLabel)).toBeInTheDocument();
    await userEvent.setup().type(composer, 'Which oil?{Enter}');
    await waitFor(() => expect(server.chatBodies).toHaveLength(1));
    expect(JSON.parse(server.chatBodies[0] ?? '{}')).toMatchObject({ mode: expectedMode });
  });
});
