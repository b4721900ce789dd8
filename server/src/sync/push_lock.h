#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "store/data_folder.h"

namespace keelory::server::sync {

// One user's document pushes taken one at a time, on every instance that
// shares the database. A document push checks whether the cloud has the
// document, then stores it through the DocumentStore (its own connections
// and transactions): without this, the same push sent again to another
// instance while the first is storing would find nothing and be refused by
// the unique identity instead of being told it is applied.
//
// On PostgreSQL a transaction-level advisory lock on a connection of its own
// (released when that transaction ends, or by PostgreSQL when an instance
// dies with it); on SQLite, which one process serves, a lock in memory.
class PushLock {
 public:
  explicit PushLock(const DataFolder& folder) : folder_(folder) {}
  PushLock(const PushLock&) = delete;
  PushLock& operator=(const PushLock&) = delete;

  class Held {
   public:
    Held(Held&& other) noexcept;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Held& operator=(Held&&) = delete;
    ~Held();

   private:
    friend class PushLock;
    Held(PushLock* lock, std::string user_sub, std::optional<Database> db)
        : lock_(lock), user_sub_(std::move(user_sub)), db_(std::move(db)) {}
    PushLock* lock_;  // the memory lock to release, if any
    std::string user_sub_;
    std::optional<Database> db_;  // the advisory lock's connection, if any
  };

  // Waits for the user's other push, if one runs.
  Held hold(const std::string& user_sub);

 private:
  void release(const std::string& user_sub);
  const DataFolder& folder_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> busy_;
};

}  // namespace keelory::server::sync
