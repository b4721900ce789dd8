/** A file size for people: bytes, KB or MB with one decimal. */
export function sizeLabel(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/**
 * The service's size text ("3.1 MB"), except where it rounds something to
 * nothing: a history of 972 bytes is "972 B", not "0 MB".
 */
export function storageSize(bytes: number | undefined, text: string | undefined, fallback = '0 B'): string {
  const known = typeof bytes === 'number' && Number.isFinite(bytes) && bytes >= 0;
  if (text && !(known && bytes > 0 && /^0(\.0)? MB$/.test(text))) return text;
  return known ? sizeLabel(bytes) : text || fallback;
}
