import { useState, type FormEvent } from 'react';
import { UserPlus } from 'lucide-react';
import { signInWithPassword, signUpWithPassword } from '../../core/identity/identity';
import { PasswordRuleList } from './PasswordRuleList';
import { passwordRules, signUpFailureMessage, signUpFormProblem, SIGN_UP_MESSAGES } from './accountRules';
import { EmailField, PasswordField, SubmitButton } from './fields';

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

  return (
    <form className="space-y-3.5" noValidate onSubmit={(event) => void onSubmit(event)}>
      <EmailField id="signup-email" value={email} onChange={onEmailChange} />
      <PasswordField
        id="signup-password"
        label="Password"
        value={password}
        onChange={setPassword}
        autoComplete="new-password"
        placeholder="Choose a password"
        shown={showPassword}
        toggle={{ label: { show: 'Show passwords', hide: 'Hide passwords' }, onToggle: () => setShowPassword((shown) => !shown) }}
      />
      <PasswordField
        id="signup-confirmation"
        label="Repeat password"
        value={confirmation}
        onChange={setConfirmation}
        autoComplete="new-password"
        placeholder="Type the password again"
        shown={showPassword}
      />
      <PasswordRuleList rules={passwordRules(password, confirmation)} />
      <SubmitButton busy={busy} busyLabel="Creating account" icon={<UserPlus className="h-4 w-4" aria-hidden="true" />}>
        Create Account
      </SubmitButton>
    </form>
  );
}
