#include "sync/auto_sync.h"

#include <algorithm>
#include <ctime>

#include "core/failure.h"
#include "core/http_error.h"
#include "core/server_log.h"
#include "sync/cloud_client.h"

namespace keelory::server::sync {

AutoSync::AutoSync(SyncRunner& runner, CloudTokens& tokens, Hooks hooks,
                   std::chrono::seconds interval)
    : runner_(runner),
      tokens_(tokens),
      hooks_(std::move(hooks)),
      interval_(interval),
      thread_([this] { loop(); }) {}

AutoSync::~AutoSync() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void AutoSync::loop() {
  // Looks often enough to notice the cloud coming back within a short while,
  // but runs each user's sync only once per interval.
  const auto tick = std::min<std::chrono::seconds>(interval_, std::chrono::seconds(30));
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, tick, [this] { return stopping_; })) {
    lock.unlock();
    try {
      round();
    } catch (const std::exception& error) {
      log_line(std::string("automatic sync: ") + error.what());
    }
    lock.lock();
  }
}

// The switch is on here, or in the cloud's copy of the settings (which is
// where the UI saves it while the cloud answers).
bool AutoSync::wants_auto_sync(const std::string& user_sub, const std::string& token) const {
  if (hooks_.wants_auto_sync(user_sub)) return true;
  try {
    const auto settings = CloudClient(runner_.cloud_api_url(), token).get_json("/settings/");
    return settings.is_object() && settings.value("auto_sync", false);
  } catch (const std::exception&) {
    return false;
  }
}

void AutoSync::round() {
  if (hooks_.each_round) hooks_.each_round();
  const auto now = std::chrono::steady_clock::now();
  bool cloud_checked = false;
  for (const auto& user_sub : tokens_.users(std::time(nullptr))) {
    if (const auto last = last_run_.find(user_sub);
        last != last_run_.end() && now - last->second < interval_) {
      continue;
    }
    if (!cloud_checked) {
      if (!CloudClient::healthy(runner_.cloud_api_url())) return;
      cloud_checked = true;
    }
    const auto token = tokens_.token_for(user_sub, std::time(nullptr));
    if (!token || !wants_auto_sync(user_sub, *token)) continue;
    last_run_[user_sub] = now;
    try {
      runner_.run(user_sub, *token);
      log_line("automatic sync completed");
    } catch (const HttpError& error) {
      log_line("automatic sync: " + error.detail());
    } catch (const Failure& error) {
      log_line("automatic sync: " + error.detail());
    }
  }
}

}  // namespace keelory::server::sync
