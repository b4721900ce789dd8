#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "documents/document_store.h"

namespace keelory::server {

// A document to keep for a user, as a feature describes it.
struct NewDocument {
  std::string user_sub;
  std::string filename;    // as the user knows it; cleaned for display here
  std::string system_tag;  // one of kSystemTags (system_tags.h), or "" for none
  std::string source = "documents";
  std::optional<std::string> equipment;
  std::optional<std::string> details;
  std::optional<std::string> invoice_filename;
  std::optional<std::string> local_path;
  std::optional<std::string> upload_key;  // see StoredDocument::upload_key
};

// The one way into the library: checks by content that `bytes` are a PDF, a
// Word document or plain text (else HttpError 415 naming `what` was expected,
// e.g. "files"; empty bytes are a 422), stores them as the user's document and
// queues its text for reading in the background. Returns at once with the
// stored record; its text status is "pending" until an indexing worker has
// read it (GET /documents/ shows it). Used by the library upload, the invoice
// upload and anything else that brings documents in (such as a pull from the
// cloud).
StoredDocument add_document(DocumentStore& store, NewDocument document, std::string_view bytes,
                            const char* what = "files");

}  // namespace keelory::server
