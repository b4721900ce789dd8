import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeAuth, WithAuth } from '../test/fakeAuth';
import type { ProductAuthContextValue } from '../core/identity/authContext';

const { signInWithPassword, signUpWithPassword, localSignIn } = vi.hoisted(() => ({
  signInWithPassword: vi.fn(),
  signUpWithPassword: vi.fn(),
  localSignIn: { value: true },
}));
vi.mock('../core/identity/identity', () => ({ signInWithPassword, signUpWithPassword }));
vi.mock('../core/settings/appConfig', () => ({ usesLocalSignInService: () => localSignIn.value }));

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

afterEach(() => {
  signInWithPassword.mockReset();
  signUpWithPassword.mockReset();
  localSignIn.value = true;
  vi.restoreAllMocks();
});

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

describe('ProductLoginPage: creating an offline account', () => {
  async function openCreateForm() {
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Create an offline account' }));
    return user;
  }

  async function fillCreateForm(email: string, password: string, confirmation = password) {
    const user = await openCreateForm();
    if (email) await user.type(screen.getByLabelText('Email address'), email);
    if (password) await user.type(screen.getByLabelText('Password'), password);
    if (confirmation) await user.type(screen.getByLabelText('Repeat password'), confirmation);
    await user.click(screen.getByRole('button', { name: 'Create Account' }));
    return user;
  }

  function rule(label: string) {
    return within(screen.getByRole('list', { name: 'Password rules' })).getByText(label).closest('li');
  }

  it('is offered only when the sign-in service is on this computer', () => {
    localSignIn.value = false;
    renderLogin(fakeAuth({ user: null }));
    expect(screen.queryByRole('button', { name: 'Create an offline account' })).not.toBeInTheDocument();
  });

  it('marks the password rules met or not as the user types, counting characters', async () => {
    renderLogin(fakeAuth({ user: null }));
    const user = await openCreateForm();
    expect(rule('At least 8 characters')).toHaveTextContent('(not met yet)');
    expect(rule('Both passwords match')).toHaveTextContent('(not met yet)');

    const password = screen.getByLabelText('Password');
    // Four characters in eight UTF-16 units.
    await user.type(password, '🌊🌊🌊🌊');
    expect(rule('At least 8 characters')).toHaveTextContent('(not met yet)');
    await user.clear(password);
    await user.type(password, 'Anchor-7');
    expect(rule('At least 8 characters')).toHaveTextContent('(met)');

    await user.type(screen.getByLabelText('Repeat password'), 'Anchor-');
    expect(rule('Both passwords match')).toHaveTextContent('(not met yet)');
    await user.type(screen.getByLabelText('Repeat password'), '7');
    expect(rule('Both passwords match')).toHaveTextContent('(met)');
  });

  it.each([
    ['a malformed e-mail address', 'skipper.example.com', 'Anchor-77', 'Anchor-77', 'Enter a valid e-mail address, such as captain@example.com.'],
    ['an e-mail address without a dotted domain', 'skipper@harbour', 'Anchor-77', 'Anchor-77', 'Enter a valid e-mail address, such as captain@example.com.'],
    ['a short password', 'skipper@example.com', 'Anchor7', 'Anchor7', 'The password must have at least 8 characters.'],
    ['passwords that differ', 'skipper@example.com', 'Anchor-77', 'Anchor-78', 'The two passwords do not match.'],
  ])('sends nothing for %s and says why', async (_label, email, password, confirmation, message) => {
    renderLogin(fakeAuth({ user: null }));
    await fillCreateForm(email, password, confirmation);
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(signUpWithPassword).not.toHaveBeenCalled();
  });

  it('clears the e-mail error once the address is edited, and keeps a password error', async () => {
    renderLogin(fakeAuth({ user: null }));
    const user = await fillCreateForm('skipper.example.com', 'Anchor-77', 'Anchor-77');
    const email = screen.getByLabelText('Email address');
    expect(await screen.findByRole('alert')).toHaveTextContent('Enter a valid e-mail address');
    await user.clear(email);
    expect(screen.queryByRole('alert')).toBeNull();

    await user.type(email, 'skipper@example.com');
    await user.type(screen.getByLabelText('Repeat password'), '8');
    await user.click(screen.getByRole('button', { name: 'Create Account' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('The two passwords do not match.');
    await user.type(email, 'x');
    expect(screen.getByRole('alert')).toHaveTextContent('The two passwords do not match.');
  });

  it.each<[string, unknown, string]>([
    [
      'an existing e-mail address',
      Object.assign(new Error('An account with the given email already exists.'), { name: 'UsernameExistsException' }),
      'An account with the given email already exists.',
    ],
    [
      'an unreachable server',
      Object.assign(new Error('A network error has occurred.'), { name: 'NetworkError' }),
      'The Keelory server on this computer cannot be reached, so no account was created. Restart Keelory and try again.',
    ],
    ['a failure without a message', new Error(''), 'Unable to create the account.'],
  ])("shows %s, keeps the form and doesn't sign in", async (_label, failure, message) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    signUpWithPassword.mockRejectedValue(failure);
    const auth = fakeAuth({ user: null, error: { message: 'Session could not be loaded' } });
    renderLogin(auth);
    await fillCreateForm('skipper@example.com', 'Anchor-77');
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(screen.getByLabelText('Email address')).toHaveValue('skipper@example.com');
    expect(screen.getByLabelText('Repeat password')).toHaveValue('Anchor-77');
    expect(screen.getByRole('button', { name: 'Create Account' })).toBeEnabled();
    expect(signInWithPassword).not.toHaveBeenCalled();
    expect(auth.refreshSession).not.toHaveBeenCalled();
    expect(logged).toHaveBeenCalledWith('Failed to create account:', failure);
  });

  it('creates the account, signs in with it and lands on /chat', async () => {
    signUpWithPassword.mockResolvedValue({ isSignUpComplete: true, nextStep: { signUpStep: 'DONE' } });
    signInWithPassword.mockResolvedValue({ isSignedIn: true });
    const auth = fakeAuth({ user: null });
    renderLogin(auth);
    await fillCreateForm('  skipper@example.com ', 'Anchor-77');
    expect(await screen.findByText('chat page')).toBeInTheDocument();
    expect(signUpWithPassword).toHaveBeenCalledWith('skipper@example.com', 'Anchor-77');
    expect(signInWithPassword).toHaveBeenCalledWith('skipper@example.com', 'Anchor-77');
    expect(auth.refreshSession).toHaveBeenCalledTimes(1);
  });

  it('returns to the sign-in form with the e-mail filled in when the new account cannot sign in', async () => {
    signUpWithPassword.mockResolvedValue({ isSignUpComplete: true, nextStep: { signUpStep: 'DONE' } });
    signInWithPassword.mockRejectedValue(new Error('A network error has occurred.'));
    renderLogin(fakeAuth({ user: null }));
    await fillCreateForm('skipper@example.com', 'Anchor-77');
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Your account was created, but signing in failed: A network error has occurred.',
    );
    expect(screen.getByRole('button', { name: 'Sign In' })).toBeInTheDocument();
    expect(screen.getByLabelText('Email address')).toHaveValue('skipper@example.com');
    expect(screen.getByLabelText('Password')).toHaveValue('');
  });

  it('goes back to signing in without the form\'s error', async () => {
    renderLogin(fakeAuth({ user: null }));
    const user = await fillCreateForm('skipper@example.com', 'short');
    expect(await screen.findByRole('alert')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(screen.getByLabelText('Email address')).toHaveValue('skipper@example.com');
    expect(screen.getByRole('button', { name: 'Sign In' })).toBeInTheDocument();
  });
});
