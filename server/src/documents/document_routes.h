#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "documents/content_check.h"
#include "documents/document_store.h"
#include "http/router.h"

namespace keelory::server {

// The multipart `file` of an upload, checked: present and within the size
// limit (413). Its content is checked by add_document (document_intake.h).
const FormPart& uploaded_file(const Request& request, std::size_t max_bytes);

// The uploaded name without any folder part or control characters, at most
// 255 bytes, never empty: for display and download names only.
std::string upload_display_name(const std::string& uploaded);

// A stored document's bytes to send; 404 with a detail when its file is no
// longer in the data folder (removed by hand, or lost with a disk), so that a
// client skips that one document instead of seeing a failed server.
std::string served_bytes(const DocumentStore& store, const StoredDocument& document);

// Adds what other modules know about a document to its wire record, such as
// whether its text could be read.
using DocumentRecordExtras = std::function<void(const StoredDocument&, nlohmann::json& record)>;
// The same for a user's whole list at once (records[i] is documents[i]), so
// that what other modules know is read in one query for the list rather than
// one per document.
using DocumentListExtras =
    std::function<void(const std::string& user_sub, const std::vector<StoredDocument>& documents,
                       nlohmann::json& records)>;

// GET /documents/, POST /documents/upload, GET /documents/{id}/view,
// DELETE /documents/{id}. The list uses `list_extras` when given, else
// `extras` document by document.
void add_document_routes(Router& router, DocumentStore& store, std::size_t max_upload_bytes,
                         DocumentRecordExtras extras = {}, DocumentListExtras list_extras = {});

}  // namespace keelory::server
