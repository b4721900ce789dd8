#include "sync/push_lock.h"

namespace keelory::server::sync {
namespace {

// The advisory lock class of a user's pushes: two numbers, so never the
// store's write lock (one number) nor another module's class.
constexpr std::int64_t kPushLockClass = 0x4b53;  // "KS"

}  // namespace

PushLock::Held::Held(Held&& other) noexcept
    : lock_(other.lock_), user_sub_(std::move(other.user_sub_)), db_(std::move(other.db_)) {
  other.lock_ = nullptr;
  other.db_.reset();
}

PushLock::Held::~Held() {
  if (lock_ != nullptr) lock_->release(user_sub_);
  if (db_) {
    try {
      db_->execute("ROLLBACK");
    } catch (const DatabaseError&) {
      // The connection is lost, and the lock with it.
    }
  }
}

PushLock::Held PushLock::hold(const std::string& user_sub) {
  if (folder_.dialect() == Dialect::postgres) {
    auto db = folder_.connect();
    db.execute("BEGIN");
    try {
      db.prepare("SELECT pg_advisory_xact_lock(CAST(?1 AS INTEGER), hashtext(CAST(?2 AS TEXT)))")
          .bind(1, kPushLockClass)
          .bind(2, user_sub)
          .step();
    } catch (const DatabaseError&) {
      db.execute("ROLLBACK");
      throw;
    }
    return Held(nullptr, user_sub, std::move(db));
  }
  std::unique_lock lock(mutex_);
  released_.wait(lock, [&] { return !busy_.contains(user_sub); });
  busy_.insert(user_sub);
  return Held(this, user_sub, std::nullopt);
}

void PushLock::release(const std::string& user_sub) {
  {
    std::lock_guard lock(mutex_);
    busy_.erase(user_sub);
  }
  released_.notify_all();
}

}  // namespace keelory::server::sync
