#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/database.h"

namespace keelory::server {

// Open connections to one database, kept for reuse. Opening a SQLite
// connection is cheap, but its first statement parses the whole schema (every
// table, index and trigger), and closing it frees that again: with a
// connection per request that was most of a request's time. A PostgreSQL
// connection costs a server process and a handshake. A connection taken with
// acquire() goes back here when its Database is destroyed, unless it is in a
// transaction or still has statements, which closes it instead.
class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
 public:
  static std::shared_ptr<ConnectionPool> create(std::filesystem::path file,
                                                std::size_t max_idle = 16);
  // Connections to the PostgreSQL database named by a libpq connection string.
  static std::shared_ptr<ConnectionPool> create_postgres(std::string url,
                                                         std::size_t max_idle = 16);
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ~ConnectionPool();

  Database acquire();
  std::size_t idle() const;
  Dialect dialect() const { return url_.empty() ? Dialect::sqlite : Dialect::postgres; }

 private:
  friend class Database;
  ConnectionPool(std::filesystem::path file, std::string url, std::size_t max_idle);
  // Takes `db` back, with its kept statements, when there is room; false
  // leaves both to the caller to close.
  bool give_back(sqlite3* db, std::shared_ptr<StatementCache>& statements);
  // Takes `session` back when there is room, or lets it close.
  void give_back(std::unique_ptr<PgSession> session);

  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  const std::filesystem::path file_;
  const std::string url_;  // set for PostgreSQL
  const std::size_t max_idle_;
  mutable std::mutex mutex_;
  struct IdleSqlite {
    std::unique_ptr<sqlite3, Close> db;
    std::shared_ptr<StatementCache> statements;  // finalised before db closes
  };
  std::vector<IdleSqlite> idle_;
  std::vector<std::unique_ptr<PgSession>> idle_sessions_;
};

}  // namespace keelory::server
