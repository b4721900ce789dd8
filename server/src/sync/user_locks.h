#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace keelory::server::sync {

// At most one transfer with the cloud (a sync run or an offline pull) per
// user at a time; a second one is refused rather than queued. Held in memory:
// transfers are the desktop's (local role), which is one process. The cloud's
// instances keep each other in order through the database instead: a
// record's push is one Transaction, and a document's push takes a PushLock.
class UserLocks {
 public:
  class Held {
   public:
    Held(UserLocks& locks, std::string user_sub) : locks_(&locks), user_sub_(std::move(user_sub)) {}
    Held(Held&& other) noexcept : locks_(other.locks_), user_sub_(std::move(other.user_sub_)) {
      other.locks_ = nullptr;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held& operator=(Held&&) = delete;
    ~Held() {
      if (locks_ != nullptr) locks_->release(user_sub_);
    }

   private:
    UserLocks* locks_;
    std::string user_sub_;
  };

  // Nullopt when a transfer of this user is already running.
  std::optional<Held> try_acquire(const std::string& user_sub) {
    std::lock_guard lock(mutex_);
    if (!busy_.insert(user_sub).second) return std::nullopt;
    return Held(*this, user_sub);
  }

 private:
  void release(const std::string& user_sub) {
    std::lock_guard lock(mutex_);
    busy_.erase(user_sub);
  }
  std::mutex mutex_;
  std::set<std::string> busy_;
};

}  // namespace keelory::server::sync
