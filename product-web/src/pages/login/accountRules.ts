/** The local sign-in service's rule: at least this many characters (code points, not bytes). */
export const MIN_PASSWORD_LENGTH = 8;

export interface PasswordRule {
  label: string;
  met: boolean;
}

export function characterCount(text: string): number {
  return [...text].length;
}

/** One "@" between a non-empty name and a dotted domain, no blanks or quotes; stricter than the server. */
export function isPlausibleEmail(email: string): boolean {
  return email.length <= 254 && /^[^\s@"\\]+@[^\s@"\\.]+(\.[^\s@"\\.]+)+$/.test(email);
}

/** The rules the new password must meet, in the order they are shown. */
export function passwordRules(password: string, confirmation: string): PasswordRule[] {
  return [
    { label: `At least ${MIN_PASSWORD_LENGTH} characters`, met: characterCount(password) >= MIN_PASSWORD_LENGTH },
    { label: 'Both passwords match', met: confirmation !== '' && password === confirmation },
  ];
}

export const SIGN_UP_MESSAGES = {
  malformedEmail: 'Enter a valid e-mail address, such as captain@example.com.',
  shortPassword: `The password must have at least ${MIN_PASSWORD_LENGTH} characters.`,
  mismatch: 'The two passwords do not match.',
  unreachable:
    'The Keelory server on this computer cannot be reached, so no account was created. Restart Keelory and try again.',
  notConfirmed: 'The account needs a confirmation step that Keelory does not offer.',
  generic: 'Unable to create the account.',
} as const;

/** The first reason the form cannot be sent, or null when it can. */
export function signUpFormProblem(email: string, password: string, confirmation: string): string | null {
  if (!isPlausibleEmail(email)) return SIGN_UP_MESSAGES.malformedEmail;
  if (characterCount(password) < MIN_PASSWORD_LENGTH) return SIGN_UP_MESSAGES.shortPassword;
  if (password !== confirmation) return SIGN_UP_MESSAGES.mismatch;
  return null;
}

/** What to tell the user about a failed sign-up: the service's own words, or why it could not be asked. */
export function signUpFailureMessage(failure: unknown): string {
  if (failure instanceof Error) {
    if (failure.name === 'NetworkError' || failure instanceof TypeError) return SIGN_UP_MESSAGES.unreachable;
    if (failure.message) return failure.message;
  }
  return SIGN_UP_MESSAGES.generic;
}
