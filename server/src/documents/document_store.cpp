/*
 * Keeps each document as a row in the documents table plus a file in the data folder's FileStore,
 * and keeps the two in step. store saves the file first and deletes it again if the insert fails.
 * remove deletes the row, tells the listeners, then deletes the file. SHA-256 content hashes let a
 * re-upload be matched, and rows without one are hashed lazily from their file. Each method opens
 * its own connection from the DataFolder, and all but the orphan sweep filter by user_sub.
 */
#include "documents/document_store.h"

#include <set>
#include <utility>
#include <vector>

#include "auth/crypto.h"
#include "core/server_log.h"
#include "core/time_text.h"

namespace keelory::server {
namespace {

// The column order matters: read_row reads indexes 0 to 12, and find_same_content appends
// content_sha256 as index 13.
constexpr const char* kColumns =
    "id, user_sub, filename, file_type, system_tag, upload_date, source, equipment, details,"
    " invoice_filename, local_path, stored_name, size_bytes";

// Nullable columns become std::optional. sync_id and upload_key are not selected, so records read
// back leave them empty.
StoredDocument read_row(const Statement& row) {
  StoredDocument document;
  document.id = row.integer(0);
  document.user_sub = row.text(1);
  document.filename = row.text(2);
  document.file_type = row.text(3);
  document.system_tag = row.text(4);
  document.upload_date = row.text(5);
  document.source = row.text(6);
  document.equipment = row.optional_text(7);
  document.details = row.optional_text(8);
  document.invoice_filename = row.optional_text(9);
  document.local_path = row.optional_text(10);
  document.stored_name = row.text(11);
  document.size_bytes = row.integer(12);
  return document;
}

// The hex text of the SHA-256 digest. Hashes are compared as strings, so stored and fresh hashes
// must both come from this function.
std::string content_hash(std::string_view bytes) {
  return hex_encode(sha256(to_bytes(bytes)));
}

}  // namespace

// local_path is always present (null when unset). equipment, details and invoice_filename are left
// out entirely when unset. user_sub, stored_name, size_bytes, sync_id and upload_key are not
// written here.
nlohmann::json to_document_record(const StoredDocument& document) {
  nlohmann::json record = {
      {"id", document.id},
      {"filename", document.filename},
      {"file_type", document.file_type},
      {"system_tag", document.system_tag},
      {"upload_date", document.upload_date},
      {"source", document.source},
      {"local_path", document.local_path ? nlohmann::json(*document.local_path) : nullptr},
  };
  if (document.equipment) record["equipment"] = *document.equipment;
  if (document.details) record["details"] = *document.details;
  if (document.invoice_filename) record["invoice_filename"] = *document.invoice_filename;
  return record;
}

// Steps 3 and 4 add nullable columns, so rows that already exist get NULL content_sha256 and
// upload_key. The partial unique indexes ignore NULLs, so only rows that have a value must be
// unique per user.
std::vector<Migration> documents_migrations() {
  return {{"documents", 1,
           "CREATE TABLE documents ("
           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
           " user_sub TEXT NOT NULL,"
           " filename TEXT NOT NULL,"
           " file_type TEXT NOT NULL,"
           " system_tag TEXT NOT NULL DEFAULT '',"
           " upload_date TEXT NOT NULL,"
           " source TEXT NOT NULL DEFAULT 'documents',"
           " equipment TEXT, details TEXT, invoice_filename TEXT, local_path TEXT,"
           " stored_name TEXT NOT NULL UNIQUE,"
           " size_bytes INTEGER NOT NULL);"
           "CREATE INDEX documents_by_user ON documents (user_sub, source);"},
          // Invoices are looked up by their name, so a user never has two of one name.
          {"documents", 2,
           "CREATE UNIQUE INDEX documents_invoice_name ON documents (user_sub, invoice_filename)"
           " WHERE invoice_filename IS NOT NULL;"},
          // Uploads are matched by content; rows from before have no hash
          // until a file of their size is uploaded (find_same_content).
          {"documents", 3,
           "ALTER TABLE documents ADD COLUMN content_sha256 TEXT;"
           "CREATE INDEX documents_by_size ON documents (user_sub, source, size_bytes);"},
          // The Idempotency-Key of the upload that stored the row, written with
          // it: a retried upload whose answer was lost finds it again.
          {"documents", 4,
           "ALTER TABLE documents ADD COLUMN upload_key TEXT;"
           "CREATE UNIQUE INDEX documents_upload_key ON documents (user_sub, upload_key)"
           " WHERE upload_key IS NOT NULL;"}};
}

// The order is: file saved, row inserted, listeners told. A failed insert deletes the saved file.
// A throwing listener makes remove delete the row and the file, which also calls on_deleted on
// every listener, before the error is rethrown.
StoredDocument DocumentStore::store(StoredDocument document, std::string_view bytes) {
  // A given date is kept, so a copy of a document from elsewhere keeps its own date. Otherwise the
  // date is now.
  if (document.upload_date.empty()) document.upload_date = iso8601_now();
  document.size_bytes = static_cast<std::int64_t>(bytes.size());
  // The extension follows the media type, for example "text/plain" gives ".txt". Any unrecognised
  // type is saved as ".bin". The name returned by save is what the row records.
  document.stored_name = folder_.files().save(bytes, [&] {
    if (document.file_type == "application/pdf") return ".pdf";
    if (document.file_type == "text/plain") return ".txt";
    if (document.file_type.find("wordprocessingml") != std::string::npos) return ".docx";
    return ".bin";
  }());
  try {
    auto db = folder_.connect();
    // The row is written with its given identity, never with a new one first.
    auto insert = db.prepare(
        std::string("INSERT INTO documents (user_sub, filename, file_type, system_tag,"
                    " upload_date, source, equipment, details, invoice_filename, local_path,"
                    " stored_name, size_bytes, content_sha256, upload_key") +
        (document.sync_id ? ", sync_id" : "") +
        ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14" +
        (document.sync_id ? ", ?15)" : ")"));
    // Placeholder 15 exists only when sync_id is given, matching the column list built above. The
    // placeholders are numbered, so the order of the bind calls does not matter.
    if (document.sync_id) insert.bind(15, *document.sync_id);
    insert.bind_optional(14, document.upload_key);
    // The hash is taken from the bytes when they are stored, so find_same_content can match this
    // row without reading its file.
    insert.bind(13, content_hash(bytes));
    insert.bind(1, document.user_sub)
        .bind(2, document.filename)
        .bind(3, document.file_type)
        .bind(4, document.system_tag)
        .bind(5, document.upload_date)
        .bind(6, document.source)
        .bind_optional(7, document.equipment)
        .bind_optional(8, document.details)
        .bind_optional(9, document.invoice_filename)
        .bind_optional(10, document.local_path)
        .bind(11, document.stored_name)
        .bind(12, document.size_bytes)
        .run();
    document.id = db.last_insert_id();
  } catch (...) {
    // Deleting the saved file leaves no file without a row. The original exception is then
    // rethrown.
    folder_.files().remove(document.stored_name);
    throw;
  }
  try {
    // Listeners see the record with its id, stored_name and size filled in. A throw skips any
    // listeners after the one that threw.
    for (auto* listener : listeners_) listener->on_stored(document);
  } catch (...) {
    remove(document.user_sub, document.id);
    throw;
  }
  return document;
}

std::vector<StoredDocument> DocumentStore::list(const std::string& user_sub,
                                                const std::optional<std::string>& source) const {
  auto db = folder_.connect();
  // "?2 IS NULL" makes the source filter optional. "id DESC" orders uploads with the same
  // timestamp, the latest insert first.
  auto query = db.prepare(std::string("SELECT ") + kColumns +
                          " FROM documents WHERE user_sub = ?1 AND (?2 IS NULL OR source = ?2)"
                          " ORDER BY upload_date DESC, id DESC");
  query.bind(1, user_sub).bind_optional(2, source);
  std::vector<StoredDocument> documents;
  while (query.step()) documents.push_back(read_row(query));
  return documents;
}

std::optional<StoredDocument> DocumentStore::find(const std::string& user_sub,
                                                  std::int64_t id) const {
  auto db = folder_.connect();
  auto query = db.prepare(std::string("SELECT ") + kColumns +
                          " FROM documents WHERE user_sub = ?1 AND id = ?2");
  query.bind(1, user_sub).bind(2, id);
  // No row, including a row that belongs to another user, gives nullopt.
  if (!query.step()) return std::nullopt;
  return read_row(query);
}

std::optional<StoredDocument> DocumentStore::find_invoice(
    const std::string& user_sub, const std::string& invoice_filename) const {
  auto db = folder_.connect();
  auto query = db.prepare(std::string("SELECT ") + kColumns +
                          " FROM documents WHERE user_sub = ?1 AND invoice_filename = ?2");
  // Migration 2's unique index allows at most one row per user and invoice name.
  query.bind(1, user_sub).bind(2, invoice_filename);
  if (!query.step()) return std::nullopt;
  return read_row(query);
}

std::optional<StoredDocument> DocumentStore::find_by_upload_key(
    const std::string& user_sub, const std::string& upload_key) const {
  auto db = folder_.connect();
  auto query = db.prepare(std::string("SELECT ") + kColumns +
                          " FROM documents WHERE user_sub = ?1 AND upload_key = ?2");
  // Migration 4's unique index allows at most one row per user and upload key.
  query.bind(1, user_sub).bind(2, upload_key);
  if (!query.step()) return std::nullopt;
  return read_row(query);
}

std::optional<StoredDocument> DocumentStore::find_same_content(const std::string& user_sub,
                                                               const std::string& source,
                                                               std::string_view bytes) const {
  const std::string hash = content_hash(bytes);
  auto db = folder_.connect();
  // Matching on size first narrows the rows, and only those are hashed or compared. "ORDER BY id"
  // makes the oldest match win.
  auto query = db.prepare(std::string("SELECT ") + kColumns +
                          ", content_sha256 FROM documents WHERE user_sub = ?1 AND source = ?2"
                          " AND size_bytes = ?3 ORDER BY id");
  query.bind(1, user_sub).bind(2, source).bind(3, static_cast<std::int64_t>(bytes.size()));
  std::vector<std::pair<StoredDocument, std::optional<std::string>>> candidates;
  while (query.step()) candidates.emplace_back(read_row(query), query.optional_text(13));
  for (auto& [document, stored_hash] : candidates) {
    if (!stored_hash) {
      // Stored before files were hashed: hashed once now, from its file.
      try {
        // The row's file is read from disk and hashed once. The UPDATE below stores the hash, so
        // later lookups of this size compare it without reading the file.
        stored_hash = content_hash(read_bytes(document));
      } catch (const std::exception& error) {
        log_line("a stored document could not be read to compare: " + loggable_reason(error));
        // An unreadable file is skipped rather than failing the lookup. It stays unhashed and is
        // tried again on the next lookup of that size.
        continue;
      }
      db.prepare("UPDATE documents SET content_sha256 = ?1 WHERE id = ?2")
          .bind(1, *stored_hash)
          .bind(2, document.id)
          .run();
    }
    // For example, if rows 3 and 7 both hold the same 1,024 bytes, row 3 is returned because
    // candidates are in id order.
    if (*stored_hash == hash) return document;
  }
  return std::nullopt;
}

std::string DocumentStore::read_bytes(const StoredDocument& document) const {
  // A missing file surfaces here as StoredFileMissing, which served_bytes turns into a 404.
  return folder_.files().read(document.stored_name);
}

bool DocumentStore::remove(const std::string& user_sub, std::int64_t id) {
  // The row is looked up first so that the listeners get the full record and stored_name is still
  // known after the row is gone.
  auto document = find(user_sub, id);
  if (!document) return false;
  {
    // The block ends the connection's lifetime before the listeners run.
    auto db = folder_.connect();
    db.prepare("DELETE FROM documents WHERE user_sub = ?1 AND id = ?2")
        .bind(1, user_sub)
        .bind(2, id)
        .run();
  }
  notify_deleted(*document);
  // The file is removed last, so on_deleted listeners can still read it.
  folder_.files().remove(document->stored_name);
  return true;
}

void DocumentStore::notify_deleted(const StoredDocument& document) const {
  // A listener's std::exception is logged and the loop moves on to the next listener. The delete
  // is never undone.
  for (auto* listener : listeners_) {
    try {
      listener->on_deleted(document);
    } catch (const std::exception& error) {
      log_line("a document listener failed after a delete: " + loggable_reason(error));
    }
  }
}

std::int64_t DocumentStore::total_bytes(const std::string& user_sub) const {
  auto db = folder_.connect();
  // COALESCE gives 0 instead of NULL for a user with no rows.
  auto query = db.prepare("SELECT COALESCE(SUM(size_bytes), 0) FROM documents WHERE user_sub = ?1");
  query.bind(1, user_sub);
  // An aggregate without GROUP BY always returns exactly one row, so the result of step needs no
  // check.
  query.step();
  return query.integer(0);
}

void DocumentStore::sweep_orphan_files() {
  // The names are gathered across all users. The FileStore's sweep then drops every file not in
  // this set.
  std::set<std::string> keep;
  auto db = folder_.connect();
  auto query = db.prepare("SELECT stored_name FROM documents");
  while (query.step()) keep.insert(query.text(0));
  folder_.files().sweep(keep);
}

}  // namespace keelory::server
