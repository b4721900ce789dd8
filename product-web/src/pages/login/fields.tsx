import type { ReactNode } from 'react';
import { Eye, EyeOff, Loader2 } from 'lucide-react';
import { inputClass, labelClass, primaryButtonClass } from './styles';

interface EmailFieldProps {
  id: string;
  value: string;
  onChange: (email: string) => void;
}

/** The e-mail address, as both forms of the sign-in card ask it. */
export function EmailField({ id, value, onChange }: EmailFieldProps) {
  return (
    <div className="space-y-1.5">
      <label htmlFor={id} className={labelClass}>
        Email address
      </label>
      <input
        id={id}
        type="email"
        required
        autoComplete="email"
        placeholder="captain@example.com"
        value={value}
        onChange={(event) => onChange(event.target.value)}
        className={inputClass}
      />
    </div>
  );
}

interface PasswordFieldProps {
  id: string;
  label: string;
  value: string;
  onChange: (password: string) => void;
  autoComplete: 'current-password' | 'new-password';
  placeholder: string;
  /** Shown as typed rather than as dots. */
  shown: boolean;
  /** The eye button that shows and hides the password; a field without it follows another's. */
  toggle?: { label: { show: string; hide: string }; onToggle: () => void };
}

/** A password field, with the eye button when it has one. */
export function PasswordField({ id, label, value, onChange, autoComplete, placeholder, shown, toggle }: PasswordFieldProps) {
  const input = (
    <input
      id={id}
      type={shown ? 'text' : 'password'}
      required
      autoComplete={autoComplete}
      placeholder={placeholder}
      value={value}
      onChange={(event) => onChange(event.target.value)}
      className={toggle ? `${inputClass} pr-11` : inputClass}
    />
  );
  return (
    <div className="space-y-1.5">
      <label htmlFor={id} className={labelClass}>
        {label}
      </label>
      {toggle ? (
        <div className="relative">
          {input}
          <button
            type="button"
            tabIndex={-1}
            aria-label={shown ? toggle.label.hide : toggle.label.show}
            onClick={toggle.onToggle}
            className="absolute inset-y-0 right-0 flex w-11 items-center justify-center text-slate-400 hover:text-slate-700"
          >
            {shown ? <EyeOff className="h-4 w-4" aria-hidden="true" /> : <Eye className="h-4 w-4" aria-hidden="true" />}
          </button>
        </div>
      ) : (
        input
      )}
    </div>
  );
}

interface SubmitButtonProps {
  busy: boolean;
  /** Names the spinner while the form is sent. */
  busyLabel: string;
  icon: ReactNode;
  children: ReactNode;
}

/** The form's dark full-width button; a spinner while the form is sent. */
export function SubmitButton({ busy, busyLabel, icon, children }: SubmitButtonProps) {
  return (
    <button type="submit" disabled={busy} className={primaryButtonClass}>
      {busy ? (
        <Loader2 className="h-4 w-4 animate-spin" aria-label={busyLabel} />
      ) : (
        <>
          {icon}
          {children}
        </>
      )}
    </button>
  );
}
