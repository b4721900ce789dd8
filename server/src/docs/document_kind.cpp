/*
 * Picks the kind from the leading bytes: a PDF header, a ZIP header read as docx, otherwise text.
 */
#include "docs/extraction.h"

namespace keelory::server::docs {

DocumentKind detect_document_kind(std::string_view head) {
  if (head.starts_with("%PDF-")) return DocumentKind::pdf;
  if (head.starts_with(std::string_view("PK\x03\x04", 4))) return DocumentKind::docx;
  return DocumentKind::text;
}

}  // namespace keelory::server::docs
