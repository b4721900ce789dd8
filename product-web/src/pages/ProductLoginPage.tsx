import { useState, type FormEvent } from 'react';
import { Eye, EyeOff, Loader2, Lock } from 'lucide-react';
import { useNavigate } from 'react-router';
import { ErrorBox } from '../components/ErrorBox';
import { PATHS } from '../core/frame/paths';
import { useProductAuth } from '../core/identity/authContext';
import { signInWithPassword } from '../core/identity/identity';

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

  const onSubmit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    setBusy(true);
    setError(null);
    try {
      const result = await signInWithPassword(email, password);
      if (result.isSignedIn) {
        await auth.refreshSession();
        navigate(PATHS.chat, { replace: true });
      } else {
        setError(STEPS_REQUIRED);
      }
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : GENERIC_FAILURE);
    } finally {
      setBusy(false);
    }
  };

  const shownError = error ?? auth.error?.message ?? null;
  const inputClass =
    'w-full rounded-xl border border-slate-300 bg-white px-3.5 py-2.5 text-sm text-slate-900 placeholder:text-slate-400 focus:border-teal-500 focus:outline-none focus:ring-2 focus:ring-teal-500/30';

  return (
    <div className="relative flex min-h-dvh items-center justify-center overflow-hidden bg-gradient-to-br from-slate-100 via-white to-teal-50 p-4">
      <div className="pointer-events-none absolute -right-32 -top-32 h-96 w-96 rounded-full bg-teal-200/40 blur-3xl" aria-hidden="true" />
      <div className="pointer-events-none absolute -bottom-32 -left-32 h-96 w-96 rounded-full bg-slate-300/40 blur-3xl" aria-hidden="true" />
      <div className="relative w-full max-w-md rounded-3xl border border-slate-200 bg-white/90 p-8 shadow-xl backdrop-blur">
        <div className="mb-6 flex flex-col items-center text-center">
          <img src="/Logo_Blue.png" alt="Keelory AI Logo" className="mb-4 h-16 w-auto" />
          <h1 className="text-2xl font-bold text-slate-900">Keelory AI</h1>
          <p className="mt-1 text-sm text-slate-500">Sign in to access your vessel workspace.</p>
        </div>
        {shownError && (
          <div className="mb-4">
            <ErrorBox message={shownError} />
          </div>
        )}
        <form className="space-y-4" onSubmit={(event) => void onSubmit(event)}>
          <div className="space-y-1.5">
            <label htmlFor="login-email" className="block text-sm font-medium text-slate-700">
              Email address
            </label>
            <input
              id="login-email"
              type="email"
              required
              autoComplete="email"
              placeholder="captain@example.com"
              value={email}
              onChange={(event) => setEmail(event.target.value)}
              className={inputClass}
            />
          </div>
          <div className="space-y-1.5">
            <label htmlFor="login-password" className="block text-sm font-medium text-slate-700">
              Password
            </label>
            <div className="relative">
              <input
                id="login-password"
                type={showPassword ? 'text' : 'password'}
                required
                autoComplete="current-password"
                placeholder="Enter your password"
                value={password}
                onChange={(event) => setPassword(event.target.value)}
                className={`${inputClass} pr-11`}
              />
              <button
                type="button"
                tabIndex={-1}
                aria-label={showPassword ? 'Hide password' : 'Show password'}
                onClick={() => setShowPassword((shown) => !shown)}
                className="absolute inset-y-0 right-0 flex w-11 items-center justify-center text-slate-400 hover:text-slate-700"
              >
                {showPassword ? <EyeOff className="h-4 w-4" aria-hidden="true" /> : <Eye className="h-4 w-4" aria-hidden="true" />}
              </button>
            </div>
          </div>
          <button
            type="submit"
            disabled={busy}
            className="flex w-full items-center justify-center gap-2 rounded-xl bg-slate-900 px-4 py-3 text-sm font-semibold text-white hover:bg-slate-800 disabled:opacity-60"
          >
            {busy ? (
              <Loader2 className="h-4 w-4 animate-spin" aria-label="Signing in" />
            ) : (
              <>
                <Lock className="h-4 w-4" aria-hidden="true" />
                Sign In
              </>
            )}
          </button>
        </form>
      </div>
    </div>
  );
}
