#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace keelory::server {

// Any SQLite failure. Handlers let it propagate: the server answers 500.
// A write refused for want of room on the disk is a DiskFull instead
// (core/failure.h): 507, with what the user can do about it.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ConnectionPool;
class Statement;

// One SQLite connection (RAII). Opened in WAL mode with synchronous=FULL,
// foreign keys on and a busy timeout, so that a connection per request (or per
// thread) is safe and a crash never loses a committed write. Connections are
// not shared across threads: take one where you need it (from a
// ConnectionPool, or Database::open) and let it go when done; never keep one
// across fork().
class Database {
 public:
  static Database open(const std::filesystem::path& file);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs one or more statements without parameters (schema text, pragmas).
  void execute(std::string_view sql);
  // Compiles one statement. Values go in through Statement::bind, never by
  // pasting text into `sql`.
  Statement prepare(std::string_view sql);

  std::int64_t last_insert_id() const;
  int changes() const;
  sqlite3* handle() const { return db_; }

 private:
  friend class ConnectionPool;
  explicit Database(sqlite3* db, std::weak_ptr<ConnectionPool> pool = {})
      : db_(db), pool_(std::move(pool)) {}
  static sqlite3* open_handle(const std::filesystem::path& file);
  void release() noexcept;
  sqlite3* db_ = nullptr;
  std::weak_ptr<ConnectionPool> pool_;  // where the connection returns, if anywhere
};

// A compiled statement (RAII). Parameters are numbered from 1; columns from 0.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t number);
  Statement& bind(int index, int number) { return bind(index, static_cast<std::int64_t>(number)); }
  Statement& bind(int index, double number);
  Statement& bind_blob(int index, std::string_view bytes);
  Statement& bind_null(int index);
  Statement& bind_optional(int index, const std::optional<std::string>& text);

  // Advances to the next row: true while there is one.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  // Clears bindings and rewinds, ready to run again.
  void reset();

  bool is_null(int column) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int type(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  std::int64_t integer(int column) const;
  std::optional<std::int64_t> optional_integer(int column) const;
  double real(int column) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void check(int code, const char* what) const;
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// BEGIN IMMEDIATE on construction; rolls back in the destructor unless
// commit() was called. Writes that belong together go in one of these.
class Transaction {
 public:
  explicit Transaction(Database& db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Database& db_;
  bool done_ = false;
};

}  // namespace keelory::server
