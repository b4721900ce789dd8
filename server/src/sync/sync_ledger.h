#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/document_store.h"
#include "store/data_folder.h"
#include "sync/sync_change.h"
#include "sync/sync_kinds.h"

namespace keelory::server::sync {

// Reads and writes syncable records as Changes, for both ends of a sync: the
// cloud serves its change feed and takes pushes; this computer finds what it
// has to send and takes the cloud's changes, keeping both sides of a conflict.
// Documents go through the DocumentStore, so that their files are stored and
// indexed (or removed) like any upload.
class SyncLedger {
 public:
  SyncLedger(DataFolder& folder, DocumentStore& documents)
      : folder_(folder), documents_(documents) {}

  // ---- The cloud's end ----

  struct Feed {
    std::vector<Change> changes;  // in revision order
    std::int64_t next = 0;        // the revision to ask from next time
    bool more = false;
  };
  // Records and tombstones changed after revision `since`. Documents carry
  // `cloud_id`, the id their file is downloaded by.
  Feed changes_since(const std::string& user_sub, std::int64_t since, std::size_t limit) const;

  struct PushResult {
    std::string outcome;  // "applied", "conflict" (see `current`) or "needs_file"
    std::int64_t revision = 0;
    std::optional<Change> current;  // the record as the cloud keeps it, on a conflict
  };
  // Applies a change sent by a desktop unless the record changed here since
  // the revision it was based on. A document's bytes come with a second push
  // of the same change, after a "needs_file".
  PushResult apply_push(const std::string& user_sub, const Change& change,
                        const std::string* file_bytes = nullptr);

  // ---- This computer's end ----

  struct Pending {
    Change change;  // revision: the cloud revision it was based on
    std::int64_t local_revision = 0;
    std::int64_t document_id = 0;  // documents only: the local row
  };
  // What changed here since the last sync, documents first.
  std::vector<Pending> pending(const std::string& user_sub) const;
  // The cloud took `sent` and keeps it as `cloud_revision`.
  void mark_pushed(const std::string& user_sub, const Pending& sent, std::int64_t cloud_revision);

  // A conflict found on push: the cloud's `current` wins the record and the
  // local version is kept as a copy marked as a conflict. Returns a
  // description of the conflict; nothing for the settings, which are no
  // conflict: the cloud's version is taken, no copy is kept.
  std::optional<nlohmann::json> resolve_conflict(const std::string& user_sub, const Pending& local,
                                                 const Change& current);

  enum class Effect { unchanged, applied, conflict };
  // Takes one change of the cloud's feed. `fetch_file` downloads a
  // document's bytes. A conflict's description is appended to `conflicts`.
  Effect apply_from_cloud(const std::string& user_sub, const Change& change,
                          const std::function<std::string(const Change&)>& fetch_file,
                          nlohmann::json& conflicts);

  // The offline pull: whether this computer has the document, and storing
  // (and indexing) a copy of the cloud's with its identity and revision.
  bool has_document(const std::string& user_sub, const std::string& sync_id) const;
  void store_pulled_document(const std::string& user_sub, const Change& change,
                             std::string_view bytes, std::int64_t cloud_revision);

  // Whether the document was stored here as a copy of one stored first on
  // another side (by a sync, the offline pull or a desktop's push). Tasks are
  // drafted from a manual only where it was first stored; a copy's drafts
  // arrive by sync like any record, so they never multiply.
  bool is_copy(const std::string& user_sub, std::int64_t document_id) const;

  // Changes of the cloud that could not be taken yet (their file could not
  // be fetched), kept past the cursor so that later runs try them again. One
  // per record: a later change of the record replaces or drops it.
  void keep_for_retry(const std::string& user_sub, const Change& change);
  void drop_retry(const std::string& user_sub, const Change& change);
  std::vector<Change> retries(const std::string& user_sub) const;

  std::int64_t cloud_cursor(const std::string& user_sub) const;
  void set_cloud_cursor(const std::string& user_sub, std::int64_t cursor);
  std::optional<nlohmann::json> last_run(const std::string& user_sub) const;
  void record_run(const std::string& user_sub, const nlohmann::json& run);

  // A document of this computer and its bytes (to send it).
  std::optional<std::pair<StoredDocument, std::string>> local_document(
      const std::string& user_sub, std::int64_t document_id) const;

  // The sync identity and revision of a document (for document listings).
  std::optional<std::pair<std::string, std::int64_t>> document_identity(
      const std::string& user_sub, std::int64_t document_id) const;
  // The same for all of the user's documents that have one, by id.
  std::map<std::int64_t, std::pair<std::string, std::int64_t>> document_identities(
      const std::string& user_sub) const;

 private:
  DataFolder& folder_;
  DocumentStore& documents_;
};

}  // namespace keelory::server::sync
