#include "store/connection_pool.h"

namespace keelory::server {

std::shared_ptr<ConnectionPool> ConnectionPool::create(std::filesystem::path file,
                                                       std::size_t max_idle) {
  return std::shared_ptr<ConnectionPool>(new ConnectionPool(std::move(file), max_idle));
}

Database ConnectionPool::acquire() {
  {
    const std::scoped_lock lock(mutex_);
    if (!idle_.empty()) {
      sqlite3* db = idle_.back().release();
      idle_.pop_back();
      return Database(db, weak_from_this());
    }
  }
  return Database(Database::open_handle(file_), weak_from_this());
}

bool ConnectionPool::give_back(sqlite3* db) {
  const std::scoped_lock lock(mutex_);
  if (idle_.size() >= max_idle_) return false;
  idle_.emplace_back(db);
  return true;
}

std::size_t ConnectionPool::idle() const {
  const std::scoped_lock lock(mutex_);
  return idle_.size();
}

}  // namespace keelory::server
