import { newActionKey } from './ApiClient';

/**
 * The action keys of one control. The same request sent again after a failure
 * (the user clicks again: the answer may have been lost on the way while the
 * service wrote) is the same action and keeps its key, so the service answers
 * it without writing twice; a changed request is another action with a new key.
 */
export class ActionKeys {
  private last: { request: string; key: string } | null = null;

  keyFor(request: unknown): string {
    const text = JSON.stringify(request) ?? '';
    if (this.last?.request !== text) this.last = { request: text, key: newActionKey() };
    return this.last.key;
  }

  /** The action succeeded: the next request is a new action, however alike. */
  done(): void {
    this.last = null;
  }
}
