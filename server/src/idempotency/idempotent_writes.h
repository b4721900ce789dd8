#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "http/router.h"
#include "store/data_folder.h"
#include "store/migrations.h"

namespace keelory::server::idempotency {

// The request header a client names one user action with (a new UUID per
// action; a retry of the action sends the same one).
inline constexpr const char* kKeyHeader = "idempotency-key";
// Set on an answer that was given before and is given again.
inline constexpr const char* kReplayedHeader = "Idempotent-Replayed";
inline constexpr const char* kStillRunningDetail = "This request is already being processed.";

// One write per user action. A creating or completing request that carries
// an Idempotency-Key is run once: its answer (status, headers, body) is kept
// in the database for 24 hours under the user and the key, and the same key
// again is given that answer without running the request. A repeat that
// arrives while the first is still running waits for it and is then given its
// answer (409 if it runs for longer than the wait). A key is bound to its
// request (method, path and body): the same key on another request is a 422.
// Keys are per user: another user's key is never seen. Requests without the
// header run as always.
//
// Only successful answers are kept: after a refusal or a failure, which
// wrote nothing, the same key runs the request again. The answer is kept
// after the handler's own transaction has committed, so a crash between the
// two lets a retry write once more (invoice uploads, which wait long, store
// their key with the invoice against that); an answer that cannot be kept
// (a full disk) is given all the same, since its write is done.
class IdempotentWrites {
 public:
  using Clock = std::function<std::int64_t()>;  // unix seconds
  static constexpr std::int64_t kKeptSeconds = 24 * 60 * 60;

  explicit IdempotentWrites(DataFolder& folder, Clock now = {},
                            std::chrono::milliseconds repeat_wait = std::chrono::seconds(60));

  // Runs `handler` for `request` under the rule above.
  Response run(const Request& request, const Handler& handler);

  // Puts the rule in front of every creating or completing route (the list
  // is in idempotent_writes.cpp). The router must hold them all.
  void guard_writes(Router& router);

  // Drops the answers older than 24 hours (also done as new answers are kept).
  void sweep();

 private:
  struct Running {
    std::string fingerprint;
  };
  using Slot = std::pair<std::string, std::string>;  // user_sub, key

  DataFolder& folder_;
  Clock now_;
  std::chrono::milliseconds repeat_wait_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::map<Slot, Running> running_;
};

std::vector<Migration> idempotency_migrations();

}  // namespace keelory::server::idempotency
