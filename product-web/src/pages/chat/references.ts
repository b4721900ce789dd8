import type { ChatReference } from '../../core/api/records';
import { PATHS } from '../../core/frame/paths';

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

/** A service log cited by an answer opens on its own page, not in the document viewer. */
export function serviceLogPath(reference: ChatReference): string | null {
  if (reference.source_type?.trim().toLowerCase() !== 'service_log') return null;
  const id = referenceDocumentId(reference);
  return Number.isFinite(id) ? PATHS.serviceLogDetail.replace(':id', String(id)) : null;
}
