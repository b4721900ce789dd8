#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "sync/cloud_tokens.h"
#include "sync/sync_runner.h"

namespace keelory::server::sync {

// Background sync for users who turned `auto_sync` on (here or in the
// cloud's copy of their settings): while the cloud
// answers its health check, each such user with a usable cloud token (seen
// in a request, or renewed from the kept cloud refresh token) is synced at
// most once per `interval`. Runs never overlap (SyncRunner refuses
// a second one). Stops and joins on destruction.
class AutoSync {
 public:
  struct Hooks {
    std::function<bool(const std::string& user_sub)> wants_auto_sync;
    std::function<void()> each_round;  // e.g. make sure the cloud's key set is cached
  };
  AutoSync(SyncRunner& runner, CloudTokens& tokens, Hooks hooks,
           std::chrono::seconds interval);
  ~AutoSync();
  AutoSync(const AutoSync&) = delete;
  AutoSync& operator=(const AutoSync&) = delete;

 private:
  void loop();
  void round();
  bool wants_auto_sync(const std::string& user_sub, const std::string& token) const;

  SyncRunner& runner_;
  CloudTokens& tokens_;
  Hooks hooks_;
  std::chrono::seconds interval_;
  std::map<std::string, std::chrono::steady_clock::time_point> last_run_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace keelory::server::sync
