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

afterEach(() => vi.unstubAllGlobals());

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
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://localhost:8000/sync/offline-pull');
    expect(init.method).toBe('POST');
    expect(JSON.parse(init.body as string)).toHaveProperty('cloud_api_url');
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
