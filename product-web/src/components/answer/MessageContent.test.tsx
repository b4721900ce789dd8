import { render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MessageContent } from './MessageContent';

afterEach(() => vi.restoreAllMocks());

describe('MessageContent for assistant answers', () => {
  it('shows plain heading lines as section labels and keeps same-line text as a paragraph', () => {
    render(<MessageContent role="assistant" content={'- most likely causes:\nA blocked filter.\n\nMost likely causes: wear.'} />);
    expect(screen.getByRole('heading', { level: 3, name: 'Most Likely Causes' })).toBeInTheDocument();
    expect(screen.getByText('Most likely causes: wear.').tagName).toBe('P');
  });

  it('numbers ordered items by position even when the list starts at 4', () => {
    render(<MessageContent role="assistant" content={'4. Drain\n5. Flush\n6. Refill'} />);
    const items = screen.getAllByRole('listitem');
    expect(items.map((item) => item.textContent)).toEqual(['1Drain', '2Flush', '3Refill']);
  });

  it('numbers a nested ordered list on its own', () => {
    render(<MessageContent role="assistant" content={'1. Outer\n   1. Inner a\n   2. Inner b\n2. Second'} />);
    const outer = screen.getAllByRole('list')[0];
    const badges = within(outer).getAllByText(/^\d$/).map((badge) => badge.textContent);
    expect(badges).toEqual(['1', '1', '2', '2']);
  });

  it('filters link schemes and opens links in a new context', () => {
    render(<MessageContent role="assistant" content={'[chat](xmpp:crew@example.org) [bad](javascript:alert(1)) [web](https://example.org)'} />);
    expect(screen.getByText('chat').closest('a')).toHaveAttribute('href', 'xmpp:crew@example.org');
    expect(screen.getByText('bad').closest('a')).toHaveAttribute('href', '');
    const web = screen.getByText('web').closest('a');
    expect(web).toHaveAttribute('target', '_blank');
    expect(web).toHaveAttribute('rel', 'noreferrer');
  });

  it('shows raw HTML as text', () => {
    const { container } = render(<MessageContent role="assistant" content={'Before <img src=x onerror="alert(1)"> after'} />);
    expect(container.querySelector('img')).toBeNull();
    expect(container.textContent).toContain('<img src=x onerror="alert(1)">');
  });

  it('draws unordered items with a dot and inline code plainly', () => {
    const { container } = render(<MessageContent role="assistant" content={'- check `fuse 3`'} />);
    expect(container.querySelector('li .bg-teal-500')).not.toBeNull();
    expect(screen.getByText('fuse 3').tagName).toBe('CODE');
  });
});

describe('MessageContent guard', () => {
  it('replaces only a message that cannot be rendered', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const broken = { reply: 'not text' } as unknown as string;
    render(
      <>
        <MessageContent role="assistant" content={broken} />
        <MessageContent role="assistant" content="The next answer renders." />
      </>,
    );
    expect(screen.getByText('[Message could not be rendered]')).toBeInTheDocument();
    expect(screen.getByText('The next answer renders.')).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith('ErrorBoundary caught a rendering error:', expect.any(Error), expect.anything());
  });

  it('keeps user text plain, without section headings', () => {
    render(<MessageContent role="user" content={'Issue Overview:\nline two'} />);
    expect(screen.queryByRole('heading')).not.toBeInTheDocument();
  });
});
