import { useState, type FormEvent } from 'react';
import { Eye, EyeOff, Loader2, UserPlus } from 'lucide-react';
import { signInWithPassword, signUpWithPassword } from '../../core/identity/identity';
import { PasswordRuleList } from './PasswordRuleList';
import { passwordRules, signUpFailureMessage, signUpFormProblem, SIGN_UP_MESSAGES } from './accountRules';
import { inputClass, labelClass, primaryButtonClass } from './styles';

export type CreateAccountOutcome =
  | { kind: 'signedIn' }
  /** The account exists but signing in with it failed: the user signs in by hand. */
  | { kind: 'created'; email: string; message: string };

interface CreateAccountFormProps {
  /** Shared with the sign-in form, so that either keeps what was typed in the other. */
  email: string;
  onEmailChange: (email: string) => void;
  onError: (message: string | null) => void;
  onDone: (outcome: CreateAccountOutcome) => Promise<void> | void;
}

/**
 * A new offline account (e-mail, password twice) on the local sign-in
 * service, which confirms it at once; then the same sign-in as the sign-in
 * form's. Nothing is sent until the form's own checks pass.
 */
export function CreateAccountForm({ email, onEmailChange, onError, onDone }: CreateAccountFormProps) {
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [busy, setBusy] = useState(false);

  const onSubmit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const address = email.trim();
    const problem = signUpFormProblem(address, password, confirmation);
    onError(problem);
    if (problem) return;
    setBusy(true);
    try {
      const created = await signUpWithPassword(address, password).catch((failure: unknown) => {
        console.error('Failed to create account:', failure);
        onError(signUpFailureMessage(failure));
        return null;
      });
      if (!created) return;
      if (!created.isSignUpComplete) {
        onError(SIGN_UP_MESSAGES.notConfirmed);
        return;
      }
      try {
        const signedIn = await signInWithPassword(address, password);
        if (!signedIn.isSignedIn) throw new Error('Additional sign-in steps are required for this account.');
      } catch (failure) {
        const reason = failure instanceof Error && failure.message ? failure.message : 'Unable to sign in.';
        await onDone({ kind: 'created', email: address, message: `Your account was created, but signing in failed: ${reason}` });
        return;
      }
      await onDone({ kind: 'signedIn' });
    } finally {
      setBusy(false);
    }
  };

  const type = showPassword ? 'text' : 'password';
  return (
    <form className="space-y-3.5" noValidate onSubmit={(event) => void onSubmit(event)}>
      <div className="space-y-1.5">
        <label htmlFor="signup-email" className={labelClass}>
          Email address
        </label>
        <input
          id="signup-email"
          type="email"
          required
          autoComplete="email"
          placeholder="captain@example.com"
          value={email}
          onChange={(event) => onEmailChange(event.target.value)}
          className={inputClass}
        />
      </div>
      <div className="space-y-1.5">
        <label htmlFor="signup-password" className={labelClass}>
          Password
        </label>
        <div className="relative">
          <input
            id="signup-password"
            type={type}
            required
            autoComplete="new-password"
            placeholder="Choose a password"
            value={password}
            onChange={(event) => setPassword(event.target.value)}
            className={`${inputClass} pr-11`}
          />
          <button
            type="button"
            tabIndex={-1}
            aria-label={showPassword ? 'Hide passwords' : 'Show passwords'}
            onClick={() => setShowPassword((shown) => !shown)}
            className="absolute inset-y-0 right-0 flex w-11 items-center justify-center text-slate-400 hover:text-slate-700"
          >
            {showPassword ? <EyeOff className="h-4 w-4" aria-hidden="true" /> : <Eye className="h-4 w-4" aria-hidden="true" />}
          </button>
        </div>
      </div>
      <div className="space-y-1.5">
        <label htmlFor="signup-confirmation" className={labelClass}>
          Repeat password
        </label>
        <input
          id="signup-confirmation"
          type={type}
          required
          autoComplete="new-password"
          placeholder="Type the password again"
          value={confirmation}
          onChange={(event) => setConfirmation(event.target.value)}
          className={inputClass}
        />
      </div>
      <PasswordRuleList rules={passwordRules(password, confirmation)} />
      <button type="submit" disabled={busy} className={primaryButtonClass}>
        {busy ? (
          <Loader2 className="h-4 w-4 animate-spin" aria-label="Creating account" />
        ) : (
          <>
            <UserPlus className="h-4 w-4" aria-hidden="true" />
            Create Account
          </>
        )}
      </button>
    </form>
  );
}
