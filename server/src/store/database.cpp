#include "store/database.h"

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "core/server_log.h"
#include "store/connection_pool.h"
#include "store/postgres/pg_session.h"
#include "store/postgres/placeholders.h"
#include "store/statement_cache.h"

namespace keelory::server {

struct Statement::PgState {
  PgSession* session;
  std::string sql;
  std::vector<std::optional<std::string>> values;
  std::vector<bool> binary;
  std::optional<pg::PgResult> result;
  int row = -1;
};

namespace {

// PostgreSQL type oids that read back as SQLite's storage classes.
int storage_class_of(unsigned oid) {
  switch (oid) {
    case 16:  // bool
    case 20:  // int8
    case 21:  // int2
    case 23:  // int4
    case 26:  // oid
      return SQLITE_INTEGER;
    case 700:   // float4
    case 701:   // float8
    case 1700:  // numeric
      return SQLITE_FLOAT;
    case 17:  // bytea
      return SQLITE_BLOB;
    default:
      return SQLITE_TEXT;
  }
}

// A failure of PostgreSQL in this module's terms: a full disk is the same
// DiskFull as on SQLite; a database out of reach (restarting, failing over)
// is for the client to try again, and the broken connection is not pooled
// again; anything else a DatabaseError.
[[noreturn]] void fail_pg(const pg::PgError& error, const std::string& what) {
  if (error.sqlstate() == "53100") throw DiskFull();
  if (error.sqlstate().starts_with("08") || error.sqlstate() == "57P01" ||
      error.sqlstate() == "57P03") {
    // libpq's message names the host and port, never the password.
    log_line("the database cannot be reached: " + std::string(error.what()));
    throw Failure(FailureKind::unavailable,
                  "The database cannot be reached right now. Try again in a moment.");
  }
  throw DatabaseError(what + ": " + error.what());
}

// SQLITE_FULL, or a write of the database or its log refused for want of
// room. SQLite has undone the statement (or its transaction) then.
bool out_of_room(sqlite3* db) {
  if (db == nullptr) return false;
  const int code = sqlite3_errcode(db);
  return code == SQLITE_FULL || (code == SQLITE_IOERR && is_disk_full(sqlite3_system_errno(db)));
}

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  if (out_of_room(db)) throw DiskFull();
  throw DatabaseError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

sqlite3* Database::open_handle(const std::filesystem::path& file) {
  // Without memory statistics SQLite's allocator takes no global lock, which
  // the server's worker threads would otherwise queue on. Must come before
  // SQLite initialises; a later call is refused and changes nothing.
  static std::once_flag configured;
  std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });

  sqlite3* raw = nullptr;
  const int code =
      sqlite3_open_v2(file.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);  // owns the handle even when opening failed
  if (code != SQLITE_OK) fail(raw, "cannot open database " + file.string());
  sqlite3_busy_timeout(raw, 10000);
  sqlite3_extended_result_codes(raw, 1);
  // Pages of 8 KB hold the search index's chunk rows (a kilobyte or more
  // each) with less left over than 4 KB pages do; it only takes for a new
  // database, before its first table.
  db.execute(
      "PRAGMA page_size=8192; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
      " PRAGMA foreign_keys=ON;");
  return std::exchange(db.db_, nullptr);
}

Database Database::open(const std::filesystem::path& file) { return Database(open_handle(file)); }

std::unique_ptr<PgSession> Database::open_session(const std::string& url) {
  try {
    return std::make_unique<PgSession>(url);
  } catch (const pg::PgError& error) {
    fail_pg(error, "cannot open the database");
  }
}

Database Database::open_postgres(const std::string& url) { return Database(open_session(url)); }

Database::Database(sqlite3* db, std::weak_ptr<ConnectionPool> pool,
                   std::shared_ptr<StatementCache> statements)
    : db_(db), pool_(std::move(pool)), statements_(std::move(statements)) {}

Database::Database(std::unique_ptr<PgSession> session, std::weak_ptr<ConnectionPool> pool)
    : pg_(std::move(session)), pool_(std::move(pool)) {}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      pg_(std::move(other.pg_)),
      pool_(std::move(other.pool_)),
      statements_(std::move(other.statements_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    release();
    db_ = std::exchange(other.db_, nullptr);
    pg_ = std::move(other.pg_);
    pool_ = std::move(other.pool_);
    statements_ = std::move(other.statements_);
  }
  return *this;
}

Database::~Database() { release(); }

void Database::release() noexcept {
  if (auto session = std::move(pg_)) {
    // As with SQLite: a connection left inside a transaction (or broken) is
    // closed, which rolls back.
    if (const auto pool = pool_.lock(); pool && session->connection.at_rest()) {
      pool->give_back(std::move(session));
    }
    return;
  }
  sqlite3* db = std::exchange(db_, nullptr);
  if (!db) return;
  // Only a connection at rest is reused: one left inside a transaction or
  // with a statement still alive (other than those kept) closes, which rolls
  // back and finalises.
  auto statements = std::move(statements_);
  const bool at_rest =
      sqlite3_get_autocommit(db) != 0 &&
      (statements ? statements->holds_all(db) : sqlite3_next_stmt(db, nullptr) == nullptr);
  if (const auto pool = pool_.lock(); pool && at_rest && pool->give_back(db, statements)) return;
  statements.reset();  // finalises the kept statements before the connection closes
  sqlite3_close_v2(db);
}

void Database::execute(std::string_view sql) {
  if (pg_) {
    try {
      pg_->connection.execute_script(sql);
    } catch (const pg::PgError& error) {
      fail_pg(error, "SQL failed");
    }
    return;
  }
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string reason = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    if (out_of_room(db_)) throw DiskFull();
    throw DatabaseError("SQL failed: " + reason);
  }
}

Statement Database::prepare(std::string_view sql) {
  if (pg_) return Statement(pg_.get(), pg::numbered_placeholders(sql));
  StatementCache::Taken taken;
  if (statements_) {
    taken = statements_->take(sql);
    if (taken.statement != nullptr) return Statement(db_, taken.statement, statements_, taken.slot);
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                         taken.slot != nullptr ? SQLITE_PREPARE_PERSISTENT : 0, &stmt,
                         nullptr) != SQLITE_OK) {
    if (taken.slot != nullptr) statements_->give_back(taken.slot, nullptr);
    fail(db_, "cannot prepare statement");
  }
  if (taken.slot == nullptr) return Statement(db_, stmt);
  return Statement(db_, stmt, statements_, taken.slot);
}

std::int64_t Database::last_insert_id() const {
  if (pg_) {
    try {
      return pg_->connection.exec("SELECT lastval()").integer(0, 0);
    } catch (const pg::PgError& error) {
      fail_pg(error, "no row was inserted");
    }
  }
  return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
  if (pg_) return static_cast<int>(pg_->changes);
  return sqlite3_changes(db_);
}

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, std::weak_ptr<StatementCache> cache,
                     CachedStatements* slot)
    : db_(db), stmt_(stmt), cache_(std::move(cache)), slot_(slot) {}

Statement::Statement(PgSession* session, std::string sql)
    : pg_(std::make_unique<PgState>(PgState{session, std::move(sql), {}, {}, {}, -1})) {}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      pg_(std::move(other.pg_)),
      cache_(std::move(other.cache_)),
      slot_(std::exchange(other.slot_, nullptr)) {}

void Statement::pg_bind(int index, std::optional<std::string> value, bool binary) {
  if (index < 1) throw DatabaseError("parameters are numbered from 1");
  const auto slot = static_cast<std::size_t>(index - 1);
  if (pg_->values.size() <= slot) {
    pg_->values.resize(slot + 1);
    pg_->binary.resize(slot + 1, false);
  }
  pg_->values[slot] = std::move(value);
  pg_->binary[slot] = binary;
}

void Statement::pg_run() {
  std::vector<pg::Param> params;
  params.reserve(pg_->values.size());
  for (std::size_t i = 0; i < pg_->values.size(); ++i) {
    if (!pg_->values[i]) {
      params.push_back(pg::Param::null());
    } else if (pg_->binary[i]) {
      params.push_back(pg::Param::bytes(*pg_->values[i]));
    } else {
      params.push_back(pg::Param::text(*pg_->values[i]));
    }
  }
  try {
    pg_->result = pg_->session->connection.exec(pg_->sql, params);
  } catch (const pg::PgError& error) {
    fail_pg(error, "statement failed");
  }
  pg_->session->changes = pg_->result->affected();
  pg_->row = -1;
}

Statement::~Statement() {
  if (!stmt_) return;
  if (slot_ != nullptr) {
    if (const auto cache = cache_.lock()) {
      cache->give_back(slot_, stmt_);
      return;
    }
  }
  sqlite3_finalize(stmt_);
}

void Statement::check(int code, const char* what) const {
  if (code != SQLITE_OK) fail(db_, what);
}

Statement& Statement::bind(int index, std::string_view text) {
  if (pg_) {
    // PostgreSQL text cannot hold a NUL character, which SQLite keeps; it
    // means nothing in any text we store (a chat message, a page's text, a
    // record synced from a desktop), so it goes rather than the whole write.
    std::string value(text);
    std::erase(value, '\0');
    pg_bind(index, std::move(value), false);
    return *this;
  }
  check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
        "cannot bind text");
  return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
  if (pg_) {
    pg_bind(index, std::to_string(number), false);
    return *this;
  }
  check(sqlite3_bind_int64(stmt_, index, number), "cannot bind integer");
  return *this;
}

Statement& Statement::bind(int index, double number) {
  if (pg_) {
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    pg_bind(index, std::string(digits, written.ptr), false);
    return *this;
  }
  check(sqlite3_bind_double(stmt_, index, number), "cannot bind number");
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  if (pg_) {
    pg_bind(index, std::string(bytes), true);
    return *this;
  }
  check(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT),
        "cannot bind blob");
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (pg_) {
    pg_bind(index, std::nullopt, false);
    return *this;
  }
  check(sqlite3_bind_null(stmt_, index), "cannot bind null");
  return *this;
}

Statement& Statement::bind_optional(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

bool Statement::step() {
  if (pg_) {
    if (!pg_->result) pg_run();
    return ++pg_->row < pg_->result->rows();
  }
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  fail(db_, "statement failed");
}

void Statement::run() {
  if (pg_) {
    pg_run();
    return;
  }
  while (step()) {
  }
}

void Statement::reset() {
  if (pg_) {
    pg_->result.reset();
    pg_->values.clear();
    pg_->binary.clear();
    pg_->row = -1;
    return;
  }
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const {
  if (pg_) return pg_->result->is_null(pg_->row, column);
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string Statement::text(int column) const {
  if (pg_) {
    const auto& result = *pg_->result;
    if (result.is_null(pg_->row, column)) return {};
    return result.column_type(column) == 17 ? result.bytes(pg_->row, column)
                                            : result.text(pg_->row, column);
  }
  const auto* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
              : std::string();
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::int64_t Statement::integer(int column) const {
  if (pg_) {
    // As SQLite does: NULL reads as 0, a boolean as 1 or 0, a decimal
    // (SUM of integers is numeric) up to its point.
    const auto& result = *pg_->result;
    if (result.is_null(pg_->row, column)) return 0;
    const std::string value = result.text(pg_->row, column);
    if (value == "t") return 1;
    if (value == "f") return 0;
    std::int64_t number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
  }
  return sqlite3_column_int64(stmt_, column);
}

std::optional<std::int64_t> Statement::optional_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  return integer(column);
}
int Statement::type(int column) const {
  if (pg_) {
    if (pg_->result->is_null(pg_->row, column)) return SQLITE_NULL;
    return storage_class_of(pg_->result->column_type(column));
  }
  return sqlite3_column_type(stmt_, column);
}

double Statement::real(int column) const {
  if (pg_) {
    if (pg_->result->is_null(pg_->row, column)) return 0.0;
    return std::strtod(pg_->result->text(pg_->row, column).c_str(), nullptr);
  }
  return sqlite3_column_double(stmt_, column);
}

Transaction::Transaction(Database& db) : db_(db) {
  if (db_.dialect() == Dialect::postgres) {
    db_.execute("BEGIN");
    try {
      db_.prepare("SELECT pg_advisory_xact_lock(?)").bind(1, kWritersLock).run();
    } catch (...) {
      db_.execute("ROLLBACK");
      throw;
    }
    return;
  }
  db_.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      db_.execute("ROLLBACK");
    } catch (...) {
      // The connection already rolled back (e.g. after SQLITE_FULL).
    }
  }
}

void Transaction::commit() {
  db_.execute("COMMIT");
  done_ = true;
}

}  // namespace keelory::server
