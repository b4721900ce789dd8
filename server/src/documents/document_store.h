#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/document_events.h"
#include "documents/document_record.h"
#include "store/data_folder.h"
#include "store/migrations.h"

namespace keelory::server {

// The `documents` table and the stored bytes. Every read and write is keyed
// by the owner's `sub`: another user's document is simply not found.
class DocumentStore {
 public:
  explicit DocumentStore(DataFolder& folder) : folder_(folder) {}

  // Listeners are not owned and must outlive the store; see DocumentEvents.
  void add_listener(DocumentEvents& listener) { listeners_.push_back(&listener); }

  // Saves `bytes`, inserts the row described by `document` (its id,
  // upload_date when empty, stored_name and size are filled in here), then
  // tells the listeners (in the server: the indexing queue, which queues the
  // document's text for reading). Returns the stored record at once. Callers
  // with bytes of unchecked kind use add_document (document_intake.h).
  StoredDocument store(StoredDocument document, std::string_view bytes);

  // The user's documents, newest first; only those of `source` when given.
  std::vector<StoredDocument> list(const std::string& user_sub,
                                   const std::optional<std::string>& source = std::nullopt) const;
  std::optional<StoredDocument> find(const std::string& user_sub, std::int64_t id) const;
  // The user's invoice stored under `invoice_filename` (names are unique per
  // user); the name is only ever compared, never used as a path.
  std::optional<StoredDocument> find_invoice(const std::string& user_sub,
                                             const std::string& invoice_filename) const;
  // The user's document stored by the upload of `upload_key` (its
  // Idempotency-Key; StoredDocument::upload_key).
  std::optional<StoredDocument> find_by_upload_key(const std::string& user_sub,
                                                   const std::string& upload_key) const;
  // The user's document of `source` whose stored bytes are `bytes`, the
  // oldest if several are; compared by SHA-256.
  std::optional<StoredDocument> find_same_content(const std::string& user_sub,
                                                  const std::string& source,
                                                  std::string_view bytes) const;
  std::string read_bytes(const StoredDocument& document) const;
  // False when the user has no such document.
  bool remove(const std::string& user_sub, std::int64_t id);

  // Sum of the user's stored file sizes.
  std::int64_t total_bytes(const std::string& user_sub) const;

  // At start: drops temporary leftovers and stored files that no documents
  // row names (every file in the FileStore belongs to a documents row).
  void sweep_orphan_files();

 private:
  void notify_deleted(const StoredDocument& document) const;
  DataFolder& folder_;
  std::vector<DocumentEvents*> listeners_;
};

std::vector<Migration> documents_migrations();

}  // namespace keelory::server
