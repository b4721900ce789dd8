#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sync/local_ledger.h"
#include "sync/run_state.h"
#include "sync/user_locks.h"

namespace keelory::server::sync {

// One sync run of this computer with the cloud for one user: first what
// changed here is sent (record by record; a record changed on both sides is
// a conflict: the cloud's version wins it and this computer's is kept as a
// copy), then the cloud's changes since the last run are taken. Every record
// is committed on its own, so a run cut short leaves both sides consistent and
// the next run goes on from there.
class SyncRunner {
 public:
  SyncRunner(LocalLedger& ledger, RunState& state, UserLocks& locks, std::string cloud_api_url,
             std::size_t max_file_bytes)
      : ledger_(ledger),
        state_(state),
        locks_(locks),
        cloud_api_url_(std::move(cloud_api_url)),
        max_file_bytes_(max_file_bytes) {}

  // The run's SyncRunStatus. Throws HttpError 409 when a transfer of this
  // user is already running, and 502 (after recording the failed run) when
  // the cloud cannot be reached or refuses.
  nlohmann::json run(const std::string& user_sub, const std::string& bearer_token);

  // The second half of a run alone: the cloud's changes since the last taken
  // (and the copies of conflicts they made, sent back). For the offline
  // pull, which holds the user's transfer lock already. Throws CloudError.
  struct Taken {
    int pulled = 0;
    nlohmann::json conflicts;
    std::vector<std::string> errors;
  };
  Taken take_changes(const std::string& user_sub, const std::string& bearer_token);

  // The last recorded run, or a status saying there was none.
  nlohmann::json last_run(const std::string& user_sub) const;

  const std::string& cloud_api_url() const { return cloud_api_url_; }

 private:
  LocalLedger& ledger_;
  RunState& state_;
  UserLocks& locks_;
  std::string cloud_api_url_;
  std::size_t max_file_bytes_;
};

// "Sync completed with 2 conflicts: both versions were kept; ..."
std::string conflicts_message(int count);

// The twelve fields of a run that did nothing yet.
nlohmann::json empty_run_status(const std::string& provider, const std::string& remote_root);

}  // namespace keelory::server::sync
