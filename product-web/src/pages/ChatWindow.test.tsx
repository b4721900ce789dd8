import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatMessage, SystemTag } from '../core/api/records';
import type { ChatWindowProps } from '../core/frame/pageProps';
import ChatWindow from './ChatWindow';

const question: ChatMessage = { id: 1, session_id: 's', content: 'Why is the bilge pump cycling?', role: 'user', timestamp: '2024-03-05T14:30:00Z' };
const answer: ChatMessage = {
  id: 2,
  session_id: 's',
  content: 'Issue Overview:\nThe float switch sticks.',
  role: 'assistant',
  timestamp: '2024-03-05T14:30:05Z',
  references: [
    {
      label: 'Bilge manual',
      source_id: 7,
      source_type: 'document',
      page_numbers: [4, 9],
      highlights: [
        { page: 4, text: 'The float switch sticks.' },
        { page: 9, text: 'Clean the strainer.' },
      ],
    },
    { source_name: 'Pump service', source_id: 3, source_type: 'maintenance' },
  ],
};

function renderChat(overrides: Partial<ChatWindowProps> = {}) {
  const props: ChatWindowProps = {
    messages: [],
    isLoading: false,
    error: null,
    onSendMessage: vi.fn(async () => undefined),
    selectedSystemTag: null,
    setSelectedSystemTag: vi.fn(),
    ...overrides,
  };
  const view = render(<ChatWindow {...props} />);
  return { props, rerender: (next: Partial<ChatWindowProps>) => view.rerender(<ChatWindow {...props} {...next} />) };
}

const scrollIntoView = vi.fn();
beforeEach(() => {
  scrollIntoView.mockReset();
  Element.prototype.scrollIntoView = scrollIntoView;
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('ChatWindow composer', () => {
  it('sends the untrimmed text on Enter, breaks the line on Shift+Enter, ignores blank text', async () => {
    const user = userEvent.setup();
    const { props } = renderChat();
    const composer = screen.getByPlaceholderText('Message Assistant...');
    await user.type(composer, '   {Shift>}{Enter}{/Shift}  {Enter}');
    expect(props.onSendMessage).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Send message' })).toBeDisabled();

    await user.clear(composer);
    await user.type(composer, '  oil grade?{Shift>}{Enter}{/Shift}thanks  {Enter}');
    expect(props.onSendMessage).toHaveBeenCalledWith('  oil grade?\nthanks  ');
    expect(composer).toHaveValue('');
  });

  it('is disabled while a question is in flight and shows the typing indicator over the empty state', () => {
    renderChat({ isLoading: true });
    expect(screen.getByPlaceholderText('Message Assistant...')).toBeDisabled();
    expect(screen.getByText('System Ready')).toBeInTheDocument();
    expect(screen.getByText('Analyzing Archive')).toBeInTheDocument();
    expect(screen.getByText('Preparing Intelligence')).toBeInTheDocument();
  });

  it("shows the frame's error text", () => {
    renderChat({ error: 'Failed to load sessions.' });
    expect(screen.getByRole('alert')).toHaveTextContent('Failed to load sessions.');
  });
});

describe('ChatWindow system selector', () => {
  it('opens on hover and offers all systems first, then the five tags', async () => {
    const user = userEvent.setup();
    const { props, rerender } = renderChat();
    const selector = screen.getByRole('button', { name: 'Select System' });
    await user.hover(selector);
    const items = screen.getAllByRole('menuitem').map((item) => item.textContent);
    expect(items).toEqual(['Default (All Systems)', 'Engines', 'Electrics', 'HVAC', 'Navigation', 'Plumbing']);
    fireEvent.click(screen.getByRole('menuitem', { name: 'HVAC' }));
    expect(props.setSelectedSystemTag).toHaveBeenCalledWith('HVAC');

    rerender({ selectedSystemTag: 'HVAC' satisfies SystemTag });
    await user.unhover(screen.getByRole('button', { name: 'HVAC' }));
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    await user.hover(screen.getByRole('button', { name: 'HVAC' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Default (All Systems)' }));
    expect(props.setSelectedSystemTag).toHaveBeenLastCalledWith(null);
  });
});

describe('ChatWindow answers and references', () => {
  // The Markdown renderer is loaded on demand; its first import is paid here, not in a test.
  beforeAll(() => import('../components/answer/MessageContent'));

  it('renders the answer with its section label and chips', async () => {
    renderChat({ messages: [question, answer] });
    // The Markdown renderer loads with the first message.
    expect(await screen.findByRole('heading', { level: 3, name: 'Issue Overview' })).toBeInTheDocument();
    expect(screen.getByText('Referenced Material')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Bilge manual' })).toBeInTheDocument();
    // A maintenance record that is not a PDF is inert.
    expect(screen.queryByRole('button', { name: 'Pump service' })).not.toBeInTheDocument();
    expect(screen.getByText('Pump service')).toBeInTheDocument();
  }, 15_000);

  it('opens a cited document in the viewer window at its first cited page, marking what was cited there', async () => {
    const fetchMock = vi.fn(async (_url: string) => new Response('%PDF-1.4', { headers: { 'Content-Type': 'application/pdf' } }));
    vi.stubGlobal('fetch', fetchMock);
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    renderChat({ messages: [question, answer] });

    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Bilge manual' }));
    });
    expect(fetchMock.mock.calls[0]?.[0]).toBe('http://localhost:8000/documents/7/view');
    expect(open).toHaveBeenCalledWith('/viewer/7?page=4&h=The+float+switch+sticks.', '_blank', 'noopener,noreferrer');
  });

  it("opens a cited document at the page a citation in the answer's text names; other references stay text", async () => {
    const fetchMock = vi.fn(async (_url: string) => new Response('%PDF-1.4', { headers: { 'Content-Type': 'application/pdf' } }));
    vi.stubGlobal('fetch', fetchMock);
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const cited: ChatMessage = {
      ...answer,
      content:
        'Clean the strainer (bilge\\_pump (2).pdf, p. 9). The float switch sticks (bilge\\_pump (2).pdf, p. 4). ' +
        'See also (other-manual.pdf, p. 2) and (Pump service, p. 1).',
      references: [{ ...answer.references![0], source_name: 'bilge_pump (2).pdf' }, answer.references![1]],
    };
    renderChat({ messages: [question, cited] });

    const atNine = await screen.findByRole('button', { name: '(bilge_pump (2).pdf, p. 9)' });
    expect(screen.queryByRole('button', { name: '(other-manual.pdf, p. 2)' })).toBeNull();
    expect(screen.getByText(/See also \(other-manual\.pdf, p\. 2\)/)).toBeInTheDocument();
    // A record that cannot be opened is not a link in the text either.
    expect(screen.queryByRole('button', { name: '(Pump service, p. 1)' })).toBeNull();

    await act(async () => fireEvent.click(atNine));
    expect(fetchMock.mock.calls[0]?.[0]).toBe('http://localhost:8000/documents/7/view');
    expect(open).toHaveBeenLastCalledWith('/viewer/7?page=9&h=Clean+the+strainer.', '_blank', 'noopener,noreferrer');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '(bilge_pump (2).pdf, p. 4)' })));
    expect(open).toHaveBeenLastCalledWith('/viewer/7?page=4&h=The+float+switch+sticks.', '_blank', 'noopener,noreferrer');
  });

  it('shows the amber notice when a document cannot be opened, and closes it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.stubGlobal('fetch', vi.fn(async () => new Response('', { status: 404 })));
    const user = userEvent.setup();
    renderChat({ messages: [question, answer] });
    await user.click(screen.getByRole('button', { name: 'Bilge manual' }));
    const notice = await screen.findByRole('alert');
    expect(notice).toHaveTextContent('Could not open this document. Please try again or re-upload it from the Documents page.');
    expect(console.error).toHaveBeenCalledWith('Failed to open reference document:', expect.any(Error));
    await user.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });
});

describe('ChatWindow scrolling', () => {
  function placeList(scrollTop: number) {
    const list = screen.getByTestId('message-list');
    Object.defineProperty(list, 'scrollHeight', { configurable: true, value: 2000 });
    Object.defineProperty(list, 'clientHeight', { configurable: true, value: 600 });
    list.scrollTop = scrollTop;
    fireEvent.scroll(list);
  }

  it('offers the jump button only when more than 160 px above the bottom', () => {
    renderChat({ messages: [question, answer] });
    placeList(1240); // 160 px above the bottom
    expect(screen.queryByRole('button', { name: 'Jump to latest message' })).not.toBeInTheDocument();
    placeList(1239);
    fireEvent.click(screen.getByRole('button', { name: 'Jump to latest message' }));
    expect(scrollIntoView).toHaveBeenLastCalledWith({ behavior: 'smooth', block: 'end' });
  });

  it('brings a new answer into view from its top, but not the user’s own question', () => {
    const { rerender } = renderChat({ messages: [] });
    scrollIntoView.mockClear();
    rerender({ messages: [question], isLoading: true });
    expect(scrollIntoView).not.toHaveBeenCalled();
    rerender({ messages: [question, answer], isLoading: false });
    expect(scrollIntoView).toHaveBeenCalledWith({ behavior: 'smooth', block: 'start' });
    expect(scrollIntoView.mock.contexts.at(-1)).toHaveAttribute('data-role', 'assistant');
  });
});
