#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>

#include "documents/content_check.h"
#include "documents/document_store.h"
#include "http/router.h"

namespace keelory::server {

// The five vessel systems, in display order.
inline constexpr const char* kSystemTags[] = {"Engines", "Electrics", "HVAC", "Navigation",
                                              "Plumbing"};
bool is_system_tag(const std::string& text);

// The multipart `file` of an upload, checked: present, within the size limit
// (413), not empty, and by its content a PDF, Word or plain-text file (415,
// naming `what` was expected, e.g. "files" or "invoices").
struct UploadedFile {
  const FormPart* part;
  DocumentKind kind;
};
UploadedFile uploaded_file(const Request& request, std::size_t max_bytes, const char* what);

// The uploaded name without any folder part or control characters, at most
// 255 bytes, never empty: for display and download names only.
std::string upload_display_name(const std::string& uploaded);

// Adds what other modules know about a document to its wire record, such as
// whether its text could be read.
using DocumentRecordExtras = std::function<void(const StoredDocument&, nlohmann::json& record)>;

// GET /documents/, POST /documents/upload, GET /documents/{id}/view,
// DELETE /documents/{id}.
void add_document_routes(Router& router, DocumentStore& store, std::size_t max_upload_bytes,
                         DocumentRecordExtras extras = {});

}  // namespace keelory::server
