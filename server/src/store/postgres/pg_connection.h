#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace keelory::server::pg {

// Any PostgreSQL failure: the server's message, and the five-character
// SQLSTATE when the server gave one (e.g. "23505" for a unique violation,
// "40001" for a serialization failure) so that callers can tell them apart.
class PgError : public std::runtime_error {
 public:
  PgError(const std::string& message, std::string sqlstate)
      : std::runtime_error(message), sqlstate_(std::move(sqlstate)) {}
  const std::string& sqlstate() const { return sqlstate_; }

 private:
  std::string sqlstate_;
};

// One statement parameter, sent apart from the SQL text ($1, $2 ...): text
// (PostgreSQL infers the type from where it is used), bytes (bytea, sent in
// binary), or NULL.
class Param {
 public:
  static Param text(std::string value) { return Param(Kind::text, std::move(value)); }
  static Param integer(std::int64_t value) { return Param(Kind::text, std::to_string(value)); }
  static Param bytes(std::string value) { return Param(Kind::bytes, std::move(value)); }
  static Param null() { return Param(Kind::null, {}); }

  bool is_null() const { return kind_ == Kind::null; }
  bool is_binary() const { return kind_ == Kind::bytes; }
  const std::string& value() const { return value_; }

 private:
  enum class Kind { text, bytes, null };
  Param(Kind kind, std::string value) : kind_(kind), value_(std::move(value)) {}
  Kind kind_;
  std::string value_;
};

// The rows of one statement (RAII over PGresult). Values come back as text;
// bytea columns are decoded by bytes().
class PgResult {
 public:
  int rows() const;
  int columns() const;
  bool is_null(int row, int column) const;
  std::string text(int row, int column) const;
  std::optional<std::string> optional_text(int row, int column) const;
  std::int64_t integer(int row, int column) const;
  std::string bytes(int row, int column) const;
  // Rows a command touched (INSERT, UPDATE, DELETE).
  std::int64_t affected() const;
  // The column's type (its PostgreSQL type oid, e.g. 20 for bigint, 17 for
  // bytea).
  unsigned column_type(int column) const;

 private:
  friend class PgConnection;
  struct Free {
    void operator()(pg_result* result) const;
  };
  explicit PgResult(pg_result* result) : result_(result) {}
  std::unique_ptr<pg_result, Free> result_;
};

// One connection (RAII over PGconn), opened from a libpq connection string.
// Not shared across threads.
class PgConnection {
 public:
  explicit PgConnection(const std::string& connection_string);

  // Runs one statement; `params` fill $1, $2 ... Never paste values into `sql`.
  PgResult exec(std::string_view sql, const std::vector<Param>& params = {});
  // Runs statements without parameters (schema text).
  void execute_script(std::string_view sql);
  // Connected, and outside any transaction: fit to be used again by someone
  // else.
  bool at_rest() const;

 private:
  [[noreturn]] void fail(const pg_result* result) const;
  struct Close {
    void operator()(pg_conn* conn) const;
  };
  std::unique_ptr<pg_conn, Close> conn_;
};

}  // namespace keelory::server::pg
