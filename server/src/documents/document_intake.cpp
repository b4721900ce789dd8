/*
 * Sends every new document through one gate: empty or unrecognised bytes are refused, then the
 * feature's description is copied into a StoredDocument and handed, with the bytes, to
 * DocumentStore::store.
 */
#include "documents/document_intake.h"

#include "core/http_error.h"
#include "documents/content_check.h"
#include "documents/document_routes.h"

namespace keelory::server {

StoredDocument add_document(DocumentStore& store, NewDocument document, std::string_view bytes,
                            const char* what) {
  if (bytes.empty()) throw unprocessable("file: the file is empty");
  // The kind comes from the bytes alone. The uploaded name's extension plays no part, so a renamed
  // program still gets a 415.
  const auto kind = detect_document_kind(bytes);
  if (!kind) {
    throw HttpError(
        415, std::string("Only PDF, Word (.docx) and plain-text ") + what + " can be uploaded");
  }
  StoredDocument stored;
  stored.user_sub = std::move(document.user_sub);
  stored.filename = upload_display_name(document.filename);
  // The media type comes from the detected kind, never from the client.
  stored.file_type = kind->media_type;
  stored.system_tag = std::move(document.system_tag);
  stored.source = std::move(document.source);
  stored.equipment = std::move(document.equipment);
  stored.details = std::move(document.details);
  stored.invoice_filename = std::move(document.invoice_filename);
  stored.local_path = std::move(document.local_path);
  stored.upload_key = std::move(document.upload_key);
  return store.store(std::move(stored), bytes);
}

}  // namespace keelory::server
