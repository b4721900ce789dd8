/*
 * Registers the per-user document routes and the helpers they share. An upload goes through
 * uploaded_file (presence and size), a system_tag check and a content-hash duplicate lookup, then
 * add_document. Every lookup passes request.user_sub, so a user reaches only their own rows.
 * Optional extras callbacks let other modules decorate each wire record before it is sent.
 */
#include "documents/document_routes.h"

#include "core/http_error.h"
#include "documents/document_intake.h"
#include "documents/system_tags.h"

namespace keelory::server {
namespace {

// Extras run after the base record is built, so they may add or overwrite any key. Without a
// callback the bare record is returned.
nlohmann::json record_of(const StoredDocument& document, const DocumentRecordExtras& extras) {
  nlohmann::json record = to_document_record(document);
  if (extras) extras(document, record);
  return record;
}

Response upload(DocumentStore& store, std::size_t max_bytes, const DocumentRecordExtras& extras,
                const Request& request) {
  const FormPart& file = uploaded_file(request, max_bytes);
  const FormPart* tag = request.form_part("system_tag");
  // This is checked before the duplicate lookup, so even a repeated file is refused when its tag
  // is missing or not a known tag.
  if (tag == nullptr || !is_system_tag(tag->content)) {
    throw unprocessable("system_tag: must be one of " + system_tag_choices());
  }
  // The same file again is the document the user already has: it is not
  // stored (nor read and drafted from) a second time.
  if (const auto existing =
          store.find_same_content(request.user_sub, "documents", file.content)) {
    // A duplicate is answered with the existing record plus duplicate_of. The system_tag sent with
    // it is not applied. Only source "documents" is searched, so an identical file of another
    // source does not count.
    auto record = record_of(*existing, extras);
    record["duplicate_of"] = {{"id", existing->id}, {"filename", existing->filename}};
    return Response::json(record);
  }
  // The filename is cleaned later by add_document. The source keeps its default "documents", the
  // same source the duplicate lookup above searched.
  NewDocument document;
  document.user_sub = request.user_sub;
  document.filename = file.filename;
  document.system_tag = tag->content;
  return Response::json(record_of(add_document(store, std::move(document), file.content), extras));
}

}  // namespace

const FormPart& uploaded_file(const Request& request, std::size_t max_bytes) {
  const FormPart* file = request.form_part("file");
  if (file == nullptr || file->filename.empty()) {
    throw unprocessable("file: a file is required (multipart field \"file\")");
  }
  // The size is checked on the body already received. The message rounds down to whole MB: a limit
  // of 11010048 bytes (10.5 MB) reads as "10 MB".
  if (file->content.size() > max_bytes) {
    throw HttpError(413, "The file is larger than the " +
                             std::to_string(max_bytes / (1024 * 1024)) + " MB limit.");
  }
  return *file;
}

std::string upload_display_name(const std::string& uploaded) {
  std::string name = uploaded;
  // Both separators count, so "C:\scans\a.pdf" and "../a.pdf" both become "a.pdf".
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::string clean;
  for (char c : name) {
    // Bytes of 0x80 and above are kept, so UTF-8 names survive. Only control bytes below 0x20 and
    // DEL are dropped.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
  }
  if (clean.size() > 255) clean.resize(255);
  // A name that ends up empty, such as "a/" or one made only of control characters, becomes
  // "document".
  return clean.empty() ? "document" : clean;
}

std::string served_bytes(const DocumentStore& store, const StoredDocument& document) {
  try {
    return store.read_bytes(document);
  } catch (const StoredFileMissing&) {
    // Only a missing file becomes a 404. Other read failures propagate unchanged.
    throw not_found("The file of \"" + document.filename +
                    "\" is missing from the server's data folder. Upload it again to restore it.");
  }
}

void add_document_routes(Router& router, DocumentStore& store, std::size_t max_upload_bytes,
                         DocumentRecordExtras extras, DocumentListExtras list_extras) {
  router.add("GET", "/documents/", Access::user,
             [&store, extras, list_extras](const Request& request) {
               const std::vector<StoredDocument> documents = store.list(request.user_sub);
               auto records = nlohmann::json::array();
               for (const auto& document : documents) {
                 // With list_extras the records start bare and that callback fills them in one
                 // pass. The per-document extras are not run then.
                 records.push_back(list_extras ? to_document_record(document)
                                               : record_of(document, extras));
               }
               if (list_extras) list_extras(request.user_sub, documents, records);
               return Response::json(records);
             });
  router.add("POST", "/documents/upload", Access::user,
             [&store, max_upload_bytes, extras](const Request& request) {
               return upload(store, max_upload_bytes, extras, request);
             },
             Body::upload);
  router.add("GET", "/documents/{id}/view", Access::user, [&store](const Request& request) {
    const auto document = store.find(request.user_sub, request.id_param("id"));
    if (!document) throw not_found("Document not found");
    // The file is sent with its stored media type and its display name, never its stored_name.
    return Response::file(served_bytes(store, *document), document->file_type, document->filename);
  });
  router.add("DELETE", "/documents/{id}", Access::user, [&store](const Request& request) {
    // remove is scoped to the caller's sub, so another user's id gets the same 404 as an id that
    // does not exist.
    if (!store.remove(request.user_sub, request.id_param("id"))) {
      throw not_found("Document not found");
    }
    return Response::json({{"detail", "Document deleted"}});
  });
}

}  // namespace keelory::server
