#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace keelory::server {

// One row of the documents table. `stored_name` names the bytes in the data
// folder's FileStore; it never leaves the server.
struct StoredDocument {
  std::int64_t id = 0;
  std::string user_sub;
  std::string filename;     // the name the user uploaded, for display only
  std::string file_type;    // media type: application/pdf, ...wordprocessingml.document, text/plain
  std::string system_tag;   // "Engines", "Electrics", "HVAC", "Navigation", "Plumbing" or ""
  std::string upload_date;  // ISO 8601 UTC
  std::string source = "documents";  // "documents" (library) or e.g. "maintenance"
  std::optional<std::string> equipment;
  std::optional<std::string> details;
  std::optional<std::string> invoice_filename;
  std::optional<std::string> local_path;
  std::string stored_name;
  std::int64_t size_bytes = 0;
  // The identity the document keeps on every copy of the user's data (this
  // computer and the cloud). Given when storing a copy of a document that
  // exists elsewhere; otherwise a new one is made for the row.
  std::optional<std::string> sync_id;
  // Written only: the Idempotency-Key of the upload that stored the row, for
  // uploads that wait for their document's text and may be retried after
  // their answer was lost (find_by_upload_key).
  std::optional<std::string> upload_key;
};

// The wire form (DocumentRecord), without the server-side fields.
nlohmann::json to_document_record(const StoredDocument& document);

}  // namespace keelory::server
