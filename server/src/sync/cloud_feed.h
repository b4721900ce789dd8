#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "documents/document_store.h"
#include "store/data_folder.h"
#include "sync/push_lock.h"
#include "sync/sync_change.h"

namespace keelory::server::sync {

// The cloud's end of a sync: the change feed every desktop takes, and the
// changes they push. Documents go through the DocumentStore, so that their
// files are stored and indexed (or removed) like any upload.
class CloudFeed {
 public:
  CloudFeed(DataFolder& folder, DocumentStore& documents)
      : folder_(folder), documents_(documents), document_pushes_(folder) {}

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
  // the revision it was based on, wholly or not at all, whichever instance
  // takes it. A document's bytes come with a second push of the same change,
  // after a "needs_file".
  PushResult apply_push(const std::string& user_sub, const Change& change,
                        const std::string* file_bytes = nullptr);

 private:
  DataFolder& folder_;
  DocumentStore& documents_;
  PushLock document_pushes_;
};

}  // namespace keelory::server::sync
