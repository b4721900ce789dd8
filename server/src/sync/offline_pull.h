#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "sync/sync_ledger.h"
#include "sync/user_locks.h"

namespace keelory::server::sync {

// "Sync for offline use": downloads the user's cloud documents that this
// computer does not have yet (by their sync identity, not their name),
// stores and indexes each one. A pull cut short is resumed by the next one,
// which skips what already arrived.
class OfflinePull {
 public:
  OfflinePull(SyncLedger& ledger, UserLocks& locks, std::string cloud_api_url,
              std::size_t max_file_bytes)
      : ledger_(ledger),
        locks_(locks),
        cloud_api_url_(std::move(cloud_api_url)),
        max_file_bytes_(max_file_bytes) {}

  // The OfflinePullResult. Throws HttpError 409 when a transfer of this user
  // is running, 502 when the cloud's document list cannot be had (nothing is
  // changed then).
  nlohmann::json pull(const std::string& user_sub, const std::string& bearer_token);

  // The running (or last) pull's counts for the user.
  nlohmann::json progress(const std::string& user_sub) const;

 private:
  void update(const std::string& user_sub, const nlohmann::json& fields);

  SyncLedger& ledger_;
  UserLocks& locks_;
  std::string cloud_api_url_;
  std::size_t max_file_bytes_;
  mutable std::mutex mutex_;
  std::map<std::string, nlohmann::json> progress_;
};

}  // namespace keelory::server::sync
