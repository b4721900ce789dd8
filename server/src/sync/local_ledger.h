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

namespace keelory::server::sync {

// This computer's end of a sync: what changed here and has to be sent, and
// taking the cloud's changes, keeping both sides of a conflict. Documents go
// through the DocumentStore, so that their files are stored and indexed (or
// removed) like any upload.
class LocalLedger {
 public:
  LocalLedger(DataFolder& folder, DocumentStore& documents)
      : folder_(folder), documents_(documents) {}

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
