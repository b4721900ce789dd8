import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeAuth, WithAuth } from '../test/fakeAuth';
import type { ProductAuthContextValue } from '../core/identity/authContext';

const signInWithPassword = vi.hoisted(() => vi.fn());
vi.mock('../core/identity/identity', () => ({ signInWithPassword }));

import ProductLoginPage from './ProductLoginPage';

function renderLogin(auth: ProductAuthContextValue) {
  render(
    <WithAuth value={auth}>
      <MemoryRouter initialEntries={['/', '/login']} initialIndex={1}>
        <Routes>
          <Route path="/login" element={<ProductLoginPage />} />
          <Route path="/chat" element={<p>chat page</p>} />
          <Route path="/" element={<p>home page</p>} />
        </Routes>
      </MemoryRouter>
    </WithAuth>,
  );
}

async function submit(email = 'skipper@example.com', password = 'Tide-Table-9') {
  const user = userEvent.setup();
  await user.type(screen.getByLabelText('Email address'), email);
  await user.type(screen.getByLabelText('Password'), password);
  await user.click(screen.getByRole('button', { name: 'Sign In' }));
  return user;
}

afterEach(() => signInWithPassword.mockReset());

describe('ProductLoginPage', () => {
  it('signs in, refreshes the session, then replaces /login by /chat', async () => {
    signInWithPassword.mockResolvedValue({ isSignedIn: true });
    const auth = fakeAuth({ user: null });
    renderLogin(auth);
    await submit();
    expect(await screen.findByText('chat page')).toBeInTheDocument();
    expect(signInWithPassword).toHaveBeenCalledWith('skipper@example.com', 'Tide-Table-9');
    expect(auth.refreshSession).toHaveBeenCalledTimes(1);
  });

  it.each<[string, () => void, string]>([
    ['an incomplete sign-in', () => signInWithPassword.mockResolvedValue({ isSignedIn: false }), 'Additional sign-in steps are required for this account.'],
    ['a refusal with a message', () => signInWithPassword.mockRejectedValue(new Error('Incorrect username or password.')), 'Incorrect username or password.'],
    ['a failure without a message', () => signInWithPassword.mockRejectedValue(new Error('')), 'Unable to sign in.'],
  ])('shows %s and keeps the fields as typed', async (_label, arrange, message) => {
    arrange();
    renderLogin(fakeAuth({ user: null, error: { message: 'Session could not be loaded' } }));
    await submit();
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(screen.getByLabelText('Email address')).toHaveValue('skipper@example.com');
    expect(screen.getByLabelText('Password')).toHaveValue('Tide-Table-9');
    expect(screen.getByRole('button', { name: 'Sign In' })).toBeEnabled();
  });

  it("shows the session's error while the page has none of its own", () => {
    renderLogin(fakeAuth({ user: null, error: { message: 'Network error' } }));
    expect(screen.getByRole('alert')).toHaveTextContent('Network error');
  });

  it('sends nothing for a malformed e-mail address or an empty password', async () => {
    renderLogin(fakeAuth({ user: null }));
    const user = userEvent.setup();
    await user.type(screen.getByLabelText('Email address'), 'not-an-address');
    await user.type(screen.getByLabelText('Password'), 'x');
    await user.click(screen.getByRole('button', { name: 'Sign In' }));
    await user.clear(screen.getByLabelText('Email address'));
    await user.type(screen.getByLabelText('Email address'), 'a@b.co');
    await user.clear(screen.getByLabelText('Password'));
    await user.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(signInWithPassword).not.toHaveBeenCalled();
  });

  it('shows and hides the password without submitting, and Tab skips the toggle', async () => {
    renderLogin(fakeAuth({ user: null }));
    const user = userEvent.setup();
    const password = screen.getByLabelText('Password');
    await user.type(password, 'secret');
    await user.click(screen.getByRole('button', { name: 'Show password' }));
    expect(password).toHaveAttribute('type', 'text');
    await user.click(screen.getByRole('button', { name: 'Hide password' }));
    expect(password).toHaveAttribute('type', 'password');
    expect(signInWithPassword).not.toHaveBeenCalled();

    password.focus();
    await user.tab();
    expect(screen.getByRole('button', { name: 'Sign In' })).toHaveFocus();
  });

  it('disables the button while a sign-in runs', async () => {
    let finish: (value: { isSignedIn: boolean }) => void = () => undefined;
    signInWithPassword.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    renderLogin(fakeAuth({ user: null }));
    await submit();
    const busyButton = screen.getByRole('button', { name: 'Signing in' });
    expect(busyButton).toBeDisabled();
    finish({ isSignedIn: false });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Sign In' })).toBeEnabled());
  });
});
