/*
 * Builds a StoredDocument from a synced document change and its bytes. It then stores it through
 * the DocumentStore after noting its sync identity as a copy.
 */
#include "sync/document_copies.h"

#include "core/failure.h"
#include "documents/content_check.h"

namespace keelory::server::sync {

StoredDocument document_from_change(const std::string& user_sub, const Change& change,
                                    std::string_view bytes) {
  // The file type comes from the bytes, never from the record's data.
  const auto detected = detect_document_kind(bytes);
  if (!detected) throw invalid_data("the file is not a PDF, Word or text document");
  StoredDocument document;
  document.user_sub = user_sub;
  document.sync_id = change.sync_id;
  const auto& data = change.data;
  // A missing key or a value that is not a string reads as absent.
  auto text = [&](const char* key) -> std::optional<std::string> {
    const auto value = data.find(key);
    if (value == data.end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  };
  document.filename = text("filename").value_or("");
  document.file_type = detected->media_type;
  if (document.filename.empty()) throw invalid_data("a document record has no file name");
  document.system_tag = text("system_tag").value_or("");
  document.upload_date = text("upload_date").value_or("");
  // A document without a source counts as coming from "documents".
  document.source = text("source").value_or("documents");
  document.equipment = text("equipment");
  document.details = text("details");
  document.invoice_filename = text("invoice_filename");
  return document;
}

StoredDocument store_copy(Database& db, DocumentStore& documents, const StoredDocument& document,
                          std::string_view bytes) {
  // Known as a copy before its row exists: its text may be read at once.
  db.prepare(
        "INSERT INTO sync_document_copies (user_sub, sync_id) VALUES (?1, ?2)"
        " ON CONFLICT DO NOTHING")
      .bind(1, document.user_sub)
      .bind(2, document.sync_id.value_or(""))
      .run();
  try {
    return documents.store(document, bytes);
  } catch (const DatabaseError&) {
    throw invalid_data(document.invoice_filename
                           ? "another invoice named " + *document.invoice_filename + " is stored"
                           : "the document could not be stored");
  }
}

}  // namespace keelory::server::sync
