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

// Any database failure. Handlers let it propagate: the server answers 500.
// A write refused for want of room on the disk is a DiskFull instead
// (core/failure.h): 507, with what the user can do about it.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ConnectionPool;
class Statement;
class StatementCache;
struct CachedStatements;

// Which SQL engine a connection speaks. The desktop (and a single cloud
// instance) keeps everything in one SQLite file; a cloud of several instances
// shares one PostgreSQL database (KEELORY_DATABASE_URL). Stores write SQL that
// runs on both and branch on the dialect only where the engines differ.
enum class Dialect { sqlite, postgres };

namespace pg {
class PgConnection;
}
// A PostgreSQL connection as a Database holds it: where it stands after the
// last statement (rows touched), kept apart from the Database so that its
// statements can reach it whatever becomes of the Database object.
struct PgSession;

// One database connection (RAII), SQLite or PostgreSQL.
//
// SQLite is opened in WAL mode with synchronous=FULL, foreign keys on and a
// busy timeout, so that a connection per request (or per thread) is safe and a
// crash never loses a committed write. On PostgreSQL the placeholders `?` and
// `?N` of the statements are rewritten to `$N`, and values are sent apart from
// the SQL without a type, so that the server infers it from where each is used.
//
// Connections are not shared across threads: take one where you need it (from
// a ConnectionPool, or Database::open) and let it go when done; never keep one
// across fork().
class Database {
 public:
  static Database open(const std::filesystem::path& file);
  // A libpq connection string ("postgresql://user@host:port/db" or "host=...").
  static Database open_postgres(const std::string& url);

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

  // The id the last INSERT gave its row (PostgreSQL: of the identity column
  // it used, as lastval()).
  std::int64_t last_insert_id() const;
  // Rows touched by the last statement run on this connection.
  int changes() const;
  Dialect dialect() const { return pg_ ? Dialect::postgres : Dialect::sqlite; }
  // The SQLite connection; nullptr on PostgreSQL. Only SQLite-specific code
  // (the full-text index's ranking function) reaches for it.
  sqlite3* sqlite_handle() const { return db_; }

 private:
  friend class ConnectionPool;
  explicit Database(sqlite3* db, std::weak_ptr<ConnectionPool> pool = {},
                    std::shared_ptr<StatementCache> statements = {});
  explicit Database(std::unique_ptr<PgSession> session, std::weak_ptr<ConnectionPool> pool = {});
  static sqlite3* open_handle(const std::filesystem::path& file);
  static std::unique_ptr<PgSession> open_session(const std::string& url);
  void release() noexcept;
  sqlite3* db_ = nullptr;
  std::unique_ptr<PgSession> pg_;
  std::weak_ptr<ConnectionPool> pool_;  // where the connection returns, if anywhere
  // A pooled SQLite connection's compiled statements, which go with it.
  std::shared_ptr<StatementCache> statements_;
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
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL
  // (on PostgreSQL, from the column's type).
  int type(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  std::int64_t integer(int column) const;
  std::optional<std::int64_t> optional_integer(int column) const;
  double real(int column) const;

 private:
  friend class Database;
  struct PgState;
  Statement(sqlite3* db, sqlite3_stmt* stmt, std::weak_ptr<StatementCache> cache = {},
            CachedStatements* slot = nullptr);
  Statement(PgSession* session, std::string sql);
  void check(int code, const char* what) const;
  void pg_bind(int index, std::optional<std::string> value, bool binary);
  void pg_run();
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::unique_ptr<PgState> pg_;
  // Where a statement of a pooled connection goes back when done, if its
  // connection is still there.
  std::weak_ptr<StatementCache> cache_;
  CachedStatements* slot_ = nullptr;
};

// The PostgreSQL advisory lock that every writing Transaction takes (any
// fixed number; this one spells "keelory"). Triggers that must follow the
// writer of the moment take it too.
inline constexpr std::int64_t kWritersLock = 0x6b65656c6f7279;

// BEGIN IMMEDIATE on construction; rolls back in the destructor unless
// commit() was called. Writes that belong together go in one of these.
// SQLite lets one writing transaction run at a time; on PostgreSQL a
// transaction-level advisory lock gives the same order across every instance
// sharing the database, so a read-check-then-write inside one stays correct.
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
