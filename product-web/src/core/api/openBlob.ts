/** How long an opened file's object address stays valid. */
export const OBJECT_URL_LIFETIME_MS = 60_000;

/** Opens received bytes in a new window and releases their object address later. */
export function openBlobInNewWindow(blob: Blob): void {
  const url = URL.createObjectURL(blob);
  window.open(url, '_blank', 'noopener,noreferrer');
  window.setTimeout(() => URL.revokeObjectURL(url), OBJECT_URL_LIFETIME_MS);
}
