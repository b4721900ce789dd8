import { useState, type FormEvent } from 'react';
import { Lock, UserPlus } from 'lucide-react';
import { Link, useNavigate } from 'react-router';
import { ErrorBox } from '../components/ErrorBox';
import { PATHS } from '../core/frame/paths';
import { useProductAuth } from '../core/identity/authContext';
import { signInWithPassword } from '../core/identity/identity';
import { usesLocalSignInService } from '../core/settings/appConfig';
import { SIGN_UP_MESSAGES } from './login/accountRules';
import { CreateAccountForm, type CreateAccountOutcome } from './login/CreateAccountForm';
import { EmailField, PasswordField, SubmitButton } from './login/fields';
import { linkButtonClass } from './login/styles';

const STEPS_REQUIRED = 'Additional sign-in steps are required for this account.';
const GENERIC_FAILURE = 'Unable to sign in.';

export default function ProductLoginPage() {
  const auth = useProductAuth();
  const navigate = useNavigate();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Offline accounts are made on this computer's own sign-in service only.
  const offersOfflineAccount = usesLocalSignInService();
  const [creating, setCreating] = useState(false);

  // An error about the e-mail address is out of date once the address is edited.
  const changeEmail = (next: string) => {
    setEmail(next);
    setError((shown) => (creating && shown !== SIGN_UP_MESSAGES.malformedEmail ? shown : null));
  };

  const switchTo = (create: boolean) => {
    setCreating(create);
    setError(null);
    setPassword('');
  };

  const landSignedIn = async () => {
    await auth.refreshSession();
    navigate(PATHS.chat, { replace: true });
  };

  const onAccountCreated = async (outcome: CreateAccountOutcome) => {
    if (outcome.kind === 'signedIn') {
      await landSignedIn();
      return;
    }
    setEmail(outcome.email);
    switchTo(false);
    setError(outcome.message);
  };

  const onSubmit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    setBusy(true);
    setError(null);
    try {
      const result = await signInWithPassword(email, password);
      if (result.isSignedIn) {
        await landSignedIn();
      } else {
        setError(STEPS_REQUIRED);
      }
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : GENERIC_FAILURE);
    } finally {
      setBusy(false);
    }
  };

  // The session's error belongs to signing in, not to a new account.
  const shownError = error ?? (creating ? null : auth.error?.message) ?? null;

  return (
    <div className="relative flex min-h-dvh items-center justify-center overflow-hidden bg-gradient-to-br from-slate-100 via-white to-teal-50 p-4">
      <div className="pointer-events-none absolute -right-32 -top-32 h-96 w-96 rounded-full bg-teal-200/40 blur-3xl" aria-hidden="true" />
      <div className="pointer-events-none absolute -bottom-32 -left-32 h-96 w-96 rounded-full bg-slate-300/40 blur-3xl" aria-hidden="true" />
      <div className="relative w-full max-w-md rounded-3xl border border-slate-200 bg-white/90 p-8 shadow-xl backdrop-blur">
        {/* The longer form keeps a smaller head, so that it fits the smallest window. */}
        <div className={`flex flex-col items-center text-center ${creating ? 'mb-5' : 'mb-6'}`}>
          <img src="/Logo_Blue.png" alt="Keelory AI Logo" className={creating ? 'mb-3 h-12 w-auto' : 'mb-4 h-16 w-auto'} />
          <h1 className="text-2xl font-bold text-slate-900">Keelory AI</h1>
          <p className="mt-1 text-sm text-slate-500">
            {creating ? 'Create an offline account, kept on this computer.' : 'Sign in to access your vessel workspace.'}
          </p>
        </div>
        {shownError && (
          <div className="mb-4">
            <ErrorBox message={shownError} />
          </div>
        )}
        {creating ? (
          <>
            <CreateAccountForm email={email} onEmailChange={changeEmail} onError={setError} onDone={onAccountCreated} />
            <p className="mt-4 text-center text-sm text-slate-500">
              Already have an account?{' '}
              <button type="button" className={linkButtonClass} onClick={() => switchTo(false)}>
                Sign in
              </button>
            </p>
          </>
        ) : (
          <form className="space-y-4" onSubmit={(event) => void onSubmit(event)}>
            <EmailField id="login-email" value={email} onChange={changeEmail} />
            <PasswordField
              id="login-password"
              label="Password"
              value={password}
              onChange={setPassword}
              autoComplete="current-password"
              placeholder="Enter your password"
              shown={showPassword}
              toggle={{ label: { show: 'Show password', hide: 'Hide password' }, onToggle: () => setShowPassword((shown) => !shown) }}
            />
            <SubmitButton busy={busy} busyLabel="Signing in" icon={<Lock className="h-4 w-4" aria-hidden="true" />}>
              Sign In
            </SubmitButton>
          </form>
        )}
        {!creating && offersOfflineAccount && (
          <div className="mt-6 border-t border-slate-200 pt-5 text-center">
            <p className="text-sm text-slate-500">New to Keelory on this computer?</p>
            <button
              type="button"
              onClick={() => switchTo(true)}
              className="mt-3 flex w-full items-center justify-center gap-2 rounded-xl border border-slate-300 bg-white px-4 py-2.5 text-sm font-semibold text-slate-800 hover:border-teal-500 hover:text-teal-800"
            >
              <UserPlus className="h-4 w-4" aria-hidden="true" />
              Create an offline account
            </button>
          </div>
        )}
        <p className="mt-5 text-center text-sm text-slate-500">
          <Link to={PATHS.help} className="font-medium text-teal-700 underline hover:text-teal-900">
            Help
          </Link>{' '}
          (F1): offline accounts, resetting a password, where your data is.
        </p>
      </div>
    </div>
  );
}
