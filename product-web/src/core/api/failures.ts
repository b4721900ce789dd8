/** Ends a reason with a full stop, as it follows a sentence of the page's own. */
const asSentence = (text: string) => (/[.!?]$/.test(text) ? text : `${text}.`);

/**
 * A failure's reason in words a user can act on. `fetch` rejects with a
 * TypeError when nothing answers; every other failure of ours carries the
 * service's own message.
 */
export function describeFailure(failure: unknown): string {
  if (failure instanceof TypeError) return 'The Keelory service could not be reached.';
  if (failure instanceof Error && failure.message) return asSentence(failure.message);
  return 'An unknown error occurred.';
}
