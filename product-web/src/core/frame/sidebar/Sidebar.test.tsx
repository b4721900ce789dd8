import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ChatSession, UserSettings } from '../../api/records';
import { Sidebar } from './Sidebar';
import type { SidebarProps } from './types';

const sessions: ChatSession[] = [
  { session_id: 'a', title: 'Bilge pump alarm', start_time: '2024-03-05T14:30:00Z' },
  { session_id: 'b', title: 'Generator service', start_time: '2024-03-06T09:00:00Z' },
];

function renderSidebar(overrides: Partial<SidebarProps> = {}, path = '/chat/a') {
  const props: SidebarProps = {
    isOpen: true,
    isMobile: false,
    toggleSidebar: vi.fn(),
    sessions,
    currentSessionId: 'a',
    onSelectSession: vi.fn(),
    onNewChat: vi.fn(),
    onDeleteSession: vi.fn(async () => undefined),
    onDeleteAllSessions: vi.fn(async () => undefined),
    settings: { default_mode: 'online' } as UserSettings,
    onToggle: vi.fn(async () => undefined),
    onSignOut: vi.fn(async () => undefined),
    userEmail: 'skipper@example.com',
    networkAvailable: true,
    networkChecking: false,
    ...overrides,
  };
  render(
    <MemoryRouter initialEntries={[path]}>
      <Sidebar {...props} />
    </MemoryRouter>,
  );
  return props;
}

// A cloud API is set up unless a test says otherwise.
const cloud = vi.hoisted(() => ({ configured: true }));
vi.mock('../../settings/endpoints', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../settings/endpoints')>()),
  hasCloudApi: () => cloud.configured,
}));

afterEach(() => {
  vi.unstubAllGlobals();
  cloud.configured = true;
});

const MB = 1024 * 1024;

describe('Sidebar history', () => {
  it('filters, selects and deletes a row without asking or selecting it', async () => {
    const user = userEvent.setup();
    const props = renderSidebar();
    await user.type(screen.getByPlaceholderText('Filter logs...'), 'GENERATOR');
    expect(screen.queryByRole('button', { name: 'Bilge pump alarm' })).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Generator service' }));
    expect(props.onSelectSession).toHaveBeenCalledWith('b');

    await user.click(screen.getByRole('button', { name: 'Delete Generator service' }));
    expect(props.onDeleteSession).toHaveBeenCalledWith('b');
    expect(props.onSelectSession).toHaveBeenCalledTimes(1);

    await user.clear(screen.getByPlaceholderText('Filter logs...'));
    await user.type(screen.getByPlaceholderText('Filter logs...'), 'watermaker');
    expect(screen.getByText('Empty')).toBeInTheDocument();
  });

  it('clears the history only after confirming', async () => {
    const user = userEvent.setup();
    const props = renderSidebar();
    await user.click(screen.getByRole('button', { name: 'Clear History' }));
    expect(screen.getByText('Delete all chat history?')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByText('Delete all chat history?')).not.toBeInTheDocument();
    expect(props.onDeleteAllSessions).not.toHaveBeenCalled();

    await user.click(screen.getByRole('button', { name: 'Clear History' }));
    await user.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(props.onDeleteAllSessions).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('Delete all chat history?')).not.toBeInTheDocument();
  });

  it('cannot clear an empty history', () => {
    renderSidebar({ sessions: [] });
    expect(screen.getByRole('button', { name: 'Clear History' })).toBeDisabled();
    expect(screen.getByText('Empty')).toBeInTheDocument();
  });
});

describe('Sidebar footer', () => {
  it('shows an address without "@" whole and saves only default_mode on toggle', async () => {
    const user = userEvent.setup();
    const props = renderSidebar({ userEmail: 'captain' });
    const account = screen.getByRole('link', { name: /Account Details/ });
    expect(account).toHaveAttribute('href', '/account');
    expect(account).toHaveTextContent(/^captainAccount Details$/);
    await user.click(screen.getByTitle('Click to force offline / restore auto mode'));
    expect(props.onToggle).toHaveBeenCalledWith({ default_mode: 'offline' });
  });

  it('hides the offline sync control while the cloud is unreachable', () => {
    renderSidebar({ networkAvailable: false });
    expect(screen.queryByText('Sync for offline use')).not.toBeInTheDocument();
    expect(screen.getByText('Offline')).toBeInTheDocument();
  });

  it('reports a 404 without a JSON body from the offline pull in its labels', async () => {
    const fetchMock = vi.fn(async () => new Response('no such route', { status: 404, statusText: 'Not Found' }));
    vi.stubGlobal('fetch', fetchMock);
    const user = userEvent.setup();
    renderSidebar();
    await user.click(screen.getByText('Sync for offline use'));
    expect(await screen.findByText('Sync had errors')).toBeInTheDocument();
    expect(screen.getByText('Error: Not Found')).toBeInTheDocument();
    const calls = fetchMock.mock.calls as unknown as [string, RequestInit][];
    const [url, init] = calls.find(([, request]) => request.method === 'POST') ?? ['', {}];
    expect(url).toBe('http://localhost:8000/sync/offline-pull');
    expect(JSON.parse(init.body as string)).toHaveProperty('cloud_api_url');
  });

  it('shows how far the pull has come, then what an interrupted pull left', async () => {
    let finish: (answer: Response) => void = () => undefined;
    const progress = { running: true, phase: 'documents', total: 201, done: 12, total_bytes: 210 * MB, bytes_done: 48 * MB };
    const fetchMock = vi.fn(async (_url: string, init?: RequestInit) =>
      init?.method === 'POST' ? new Promise<Response>((resolve) => { finish = resolve; }) : Response.json(progress),
    );
    vi.stubGlobal('fetch', fetchMock);
    const user = userEvent.setup();
    renderSidebar();
    await user.click(screen.getByText('Sync for offline use'));
    expect(await screen.findByText('12 of 201 manuals, 48 MB of 210 MB')).toBeInTheDocument();
    expect(screen.getByTestId('offline-sync')).toBeDisabled();

    const errors = Array.from({ length: 137 }, (_, i) => `manual-${i}.pdf: not downloaded, the cloud service cannot be reached`);
    finish(Response.json({
      total_synced: 52, total_skipped: 12, total_errors: 137, errors, total: 201, missing: 137, interrupted: true,
      message: '137 of 201 manuals are not here yet. The next pull resumes where this one stopped.',
    }));
    expect(await screen.findByText('Sync interrupted')).toBeInTheDocument();
    expect(screen.getByText('137 of 201 manuals are not here yet')).toBeInTheDocument();
    expect(screen.getByText('The next pull resumes where this one stopped.')).toBeInTheDocument();
    expect(screen.getByTestId('offline-sync')).toBeEnabled();
  });

  it('offers no sync and no online toggle when no cloud service is set up, says so, and asks nothing', () => {
    cloud.configured = false;
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    renderSidebar();
    expect(screen.getByTestId('connectivity')).toHaveTextContent('This computer onlyNo cloud service is set up');
    expect(screen.queryByTestId('offline-sync')).toBeNull();
    expect(screen.queryByText('Online')).toBeNull();
    expect(screen.queryByTitle('Click to force offline / restore auto mode')).toBeNull();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('counts synced documents after a successful pull', async () => {
    const answer = { total_synced: 3, total_skipped: 2, total_errors: 0, errors: [] };
    vi.stubGlobal('fetch', vi.fn(async () => Response.json(answer)));
    const user = userEvent.setup();
    renderSidebar();
    await user.click(screen.getByText('Sync for offline use'));
    await waitFor(() => expect(screen.getByText('Synced 3 docs')).toBeInTheDocument());
    expect(screen.getByText('2 already local')).toBeInTheDocument();
  });
});

describe('Sidebar layouts', () => {
  it('collapsed on the desktop: icon links only, home highlighted at /', () => {
    renderSidebar({ isOpen: false }, '/');
    expect(screen.getByRole('link', { name: 'Home' }).className).toContain('bg-white/15');
    expect(screen.queryByText('Chat History')).not.toBeInTheDocument();
    expect(screen.queryByText('Log Out')).not.toBeInTheDocument();
  });

  it('on mobile a tile closes the panel and is highlighted below its area', async () => {
    const user = userEvent.setup();
    const props = renderSidebar({ isMobile: true, isOpen: true }, '/maintenance/calendar');
    expect(screen.getByRole('link', { name: 'Maintain' }).className).toContain('border-teal-400/60');
    await user.click(screen.getByRole('link', { name: 'Upload' }));
    expect(props.toggleSidebar).toHaveBeenCalledTimes(1);
  });
});
