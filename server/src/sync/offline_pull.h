#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "sync/local_ledger.h"
#include "sync/sync_runner.h"
#include "sync/user_locks.h"

namespace keelory::server::sync {

// "Sync for offline use": brings everything the offline side needs. First
// the user's cloud documents that this computer does not have yet (by their
// sync identity, not their name), each stored and indexed; then the cloud's
// changes of every other record (maintenance records, service logs, chats,
// settings), as the second half of a sync run does. A pull cut short is
// resumed by the next one, which skips what already arrived.
class OfflinePull {
 public:
  OfflinePull(LocalLedger& ledger, UserLocks& locks, SyncRunner& runner, std::string cloud_api_url,
              std::size_t max_file_bytes)
      : ledger_(ledger),
        locks_(locks),
        runner_(runner),
        cloud_api_url_(std::move(cloud_api_url)),
        max_file_bytes_(max_file_bytes) {}

  // The OfflinePullResult, with what is missing when the pull was cut short
  // (`missing`, `interrupted`, `message`). Throws HttpError 409 when a
  // transfer of this user is running, 502 when the cloud's document list
  // cannot be had (nothing is changed then).
  nlohmann::json pull(const std::string& user_sub, const std::string& bearer_token);

  // The running (or last) pull's progress for the user: `phase` ("documents",
  // then "records"), `done` of `total` documents, `bytes_done` of
  // `total_bytes`, and the counts of the result so far.
  nlohmann::json progress(const std::string& user_sub) const;

 private:
  nlohmann::json pull_held(const std::string& user_sub, const std::string& bearer_token);
  void update(const std::string& user_sub, const nlohmann::json& fields);

  LocalLedger& ledger_;
  UserLocks& locks_;
  SyncRunner& runner_;
  std::string cloud_api_url_;
  std::size_t max_file_bytes_;
  mutable std::mutex mutex_;
  std::map<std::string, nlohmann::json> progress_;
};

// "137 of 201 manuals are not here yet. The next pull resumes where this one
// stopped."
std::string missing_message(std::size_t missing, std::size_t total);

}  // namespace keelory::server::sync
