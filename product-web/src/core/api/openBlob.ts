/** How long an opened file's object address stays valid. */
export const OBJECT_URL_LIFETIME_MS = 60_000;

/**
 * Opens received bytes in a new window and releases their object address
 * later. A page number is passed to a PDF viewer as the "#page=" fragment;
 * viewers that do not know it open the first page.
 */
export function openBlobInNewWindow(blob: Blob, page?: number): void {
  const url = URL.createObjectURL(blob);
  const atPage = page && blob.type === 'application/pdf' ? `${url}#page=${page}` : url;
  window.open(atPage, '_blank', 'noopener,noreferrer');
  window.setTimeout(() => URL.revokeObjectURL(url), OBJECT_URL_LIFETIME_MS);
}
