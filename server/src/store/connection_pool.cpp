/*
 * Keeps idle connections to one database and hands them out as Database objects. acquire() reuses
 * an idle SQLite handle with its statement cache, or an idle PostgreSQL session, and otherwise
 * opens a new one. A Database destroyed at rest comes back through give_back(), which keeps at
 * most max_idle_ connections. Only the idle list that matches whether url_ is empty ever fills.
 */
#include "store/connection_pool.h"

#include "store/postgres/pg_session.h"
#include "store/statement_cache.h"

namespace keelory::server {

ConnectionPool::ConnectionPool(std::filesystem::path file, std::string url, std::size_t max_idle)
    : file_(std::move(file)), url_(std::move(url)), max_idle_(max_idle) {
  // So that giving back never allocates.
  if (url_.empty()) {
    idle_.reserve(max_idle_);
  } else {
    idle_sessions_.reserve(max_idle_);
  }
}

ConnectionPool::~ConnectionPool() = default;

std::shared_ptr<ConnectionPool> ConnectionPool::create(std::filesystem::path file,
                                                       std::size_t max_idle) {
  // Held by a shared_ptr so acquire() can use weak_from_this(); a Database that outlives the pool
  // finds it expired and closes its connection.
  return std::shared_ptr<ConnectionPool>(new ConnectionPool(std::move(file), {}, max_idle));
}

std::shared_ptr<ConnectionPool> ConnectionPool::create_postgres(std::string url,
                                                                std::size_t max_idle) {
  return std::shared_ptr<ConnectionPool>(new ConnectionPool({}, std::move(url), max_idle));
}

Database ConnectionPool::acquire() {
  {
    const std::scoped_lock lock(mutex_);
    if (!idle_.empty()) {
      // Released from the unique_ptr so pop_back() does not close it; the Database owns it now.
      sqlite3* db = idle_.back().db.release();
      auto statements = std::move(idle_.back().statements);
      idle_.pop_back();
      return Database(db, weak_from_this(), std::move(statements));
    }
    if (!idle_sessions_.empty()) {
      auto session = std::move(idle_sessions_.back());
      idle_sessions_.pop_back();
      return Database(std::move(session), weak_from_this());
    }
  }
  if (!url_.empty()) return Database(Database::open_session(url_), weak_from_this());
  return Database(Database::open_handle(file_), weak_from_this(),
                  std::make_shared<StatementCache>());
}

bool ConnectionPool::give_back(sqlite3* db, std::shared_ptr<StatementCache>& statements) {
  const std::scoped_lock lock(mutex_);
  // With max_idle_ 16, the seventeenth handle returned gets false, and Database::release()
  // finalises its statements and closes it.
  if (idle_.size() >= max_idle_) return false;
  idle_.push_back({std::unique_ptr<sqlite3, Close>(db), std::move(statements)});
  return true;
}

void ConnectionPool::give_back(std::unique_ptr<PgSession> session) {
  const std::scoped_lock lock(mutex_);
  // When the list is full, `session` is destroyed on return, closing the connection.
  if (idle_sessions_.size() < max_idle_) idle_sessions_.push_back(std::move(session));
}

std::size_t ConnectionPool::idle() const {
  const std::scoped_lock lock(mutex_);
  return idle_.size() + idle_sessions_.size();
}

}  // namespace keelory::server
