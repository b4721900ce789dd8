#include "store/database.h"

#include <mutex>
#include <utility>

#include "core/failure.h"
#include "store/connection_pool.h"

namespace keelory::server {
namespace {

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

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), pool_(std::move(other.pool_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    release();
    db_ = std::exchange(other.db_, nullptr);
    pool_ = std::move(other.pool_);
  }
  return *this;
}

Database::~Database() { release(); }

void Database::release() noexcept {
  sqlite3* db = std::exchange(db_, nullptr);
  if (!db) return;
  // Only a connection at rest is reused: one left inside a transaction or
  // with a statement still alive closes, which rolls back and finalises.
  const bool at_rest = sqlite3_get_autocommit(db) != 0 && sqlite3_next_stmt(db, nullptr) == nullptr;
  if (const auto pool = pool_.lock(); pool && at_rest && pool->give_back(db)) return;
  sqlite3_close_v2(db);
}

void Database::execute(std::string_view sql) {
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
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    fail(db_, "cannot prepare statement");
  }
  return Statement(db_, stmt);
}

std::int64_t Database::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

void Statement::check(int code, const char* what) const {
  if (code != SQLITE_OK) fail(db_, what);
}

Statement& Statement::bind(int index, std::string_view text) {
  check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
        "cannot bind text");
  return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
  check(sqlite3_bind_int64(stmt_, index, number), "cannot bind integer");
  return *this;
}

Statement& Statement::bind(int index, double number) {
  check(sqlite3_bind_double(stmt_, index, number), "cannot bind number");
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  check(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT),
        "cannot bind blob");
  return *this;
}

Statement& Statement::bind_null(int index) {
  check(sqlite3_bind_null(stmt_, index), "cannot bind null");
  return *this;
}

Statement& Statement::bind_optional(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

bool Statement::step() {
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  fail(db_, "statement failed");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string Statement::text(int column) const {
  const auto* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
              : std::string();
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::optional<std::int64_t> Statement::optional_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  return integer(column);
}
int Statement::type(int column) const { return sqlite3_column_type(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

Transaction::Transaction(Database& db) : db_(db) { db_.execute("BEGIN IMMEDIATE"); }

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
