import type { ChatReference } from '../../core/api/records';

const FALLBACK_LABEL = 'Referenced document';

export function referenceLabel(reference: ChatReference): string {
  const label = reference.label?.trim();
  if (label) return label;
  const name = reference.source_name?.trim();
  return name ? name : FALLBACK_LABEL;
}

/** The cited document's id as a number, or NaN when it has none. */
export function referenceDocumentId(reference: ChatReference): number {
  const { source_id: id } = reference;
  if (id === undefined || id === null) return Number.NaN;
  if (typeof id === 'string' && id.trim() === '') return Number.NaN;
  return Number(id);
}

/** Maintenance records open only when they point at a PDF; anything else needs a numeric id. */
export function isOpenableReference(reference: ChatReference): boolean {
  if (!Number.isFinite(referenceDocumentId(reference))) return false;
  const type = reference.source_type?.trim().toLowerCase();
  const name = reference.source_name?.trim().toLowerCase() ?? '';
  return !(type === 'maintenance' && !name.endsWith('.pdf'));
}
