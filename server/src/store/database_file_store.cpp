#include "store/database_file_store.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/atomic_file.h"
#include "core/random.h"

namespace keelory::server {
namespace {

std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The rows of one file, all or none. On PostgreSQL a plain transaction, not
// a Transaction: a file's rows are under a name nobody else has, so they need
// no turn among the writers of every instance (which a large upload would
// hold up for as long as it takes to write).
class FileRows {
 public:
  explicit FileRows(Database& db) : db_(db) {
    if (db.dialect() == Dialect::postgres) {
      db.execute("BEGIN");
    } else {
      writer_.emplace(db);
    }
  }
  FileRows(const FileRows&) = delete;
  FileRows& operator=(const FileRows&) = delete;
  ~FileRows() {
    if (writer_ || done_) return;
    try {
      db_.execute("ROLLBACK");
    } catch (const DatabaseError&) {
      // The connection is closed rather than reused, which rolls back.
    }
  }
  void commit() {
    if (writer_) {
      writer_->commit();
    } else {
      db_.execute("COMMIT");
    }
    done_ = true;
  }

 private:
  Database& db_;
  std::optional<Transaction> writer_;
  bool done_ = false;
};

}  // namespace

std::vector<Migration> stored_file_migrations() {
  return {{"stored_files", 1,
           "CREATE TABLE stored_files ("
           " name TEXT PRIMARY KEY,"
           " size_bytes BIGINT NOT NULL,"
           " saved_at BIGINT NOT NULL);"
           // Parts are read whole and never searched: no compression attempt
           // on bytes that are mostly compressed already (PDF streams).
           "CREATE TABLE stored_file_parts ("
           " name TEXT NOT NULL REFERENCES stored_files(name) ON DELETE CASCADE,"
           " part BIGINT NOT NULL,"
           " bytes BYTEA NOT NULL,"
           " PRIMARY KEY (name, part));"
           "ALTER TABLE stored_file_parts ALTER COLUMN bytes SET STORAGE EXTERNAL;",
           Dialect::postgres}};
}

DatabaseFileStore::DatabaseFileStore(std::function<Database()> connect,
                                     std::filesystem::path scratch, std::chrono::seconds grace)
    : connect_(std::move(connect)), scratch_(std::move(scratch)), grace_(grace) {}

std::string DatabaseFileStore::save(std::string_view bytes, std::string_view extension) {
  std::string name = new_name(extension);
  auto db = connect_();
  FileRows transaction(db);
  db.prepare("INSERT INTO stored_files (name, size_bytes, saved_at) VALUES (?1, ?2, ?3)")
      .bind(1, name)
      .bind(2, static_cast<std::int64_t>(bytes.size()))
      .bind(3, unix_seconds_now())
      .run();
  auto insert = db.prepare("INSERT INTO stored_file_parts (name, part, bytes) VALUES (?1, ?2, ?3)");
  std::int64_t part = 0;
  for (std::size_t offset = 0; offset < bytes.size(); offset += kPartBytes, ++part) {
    insert.bind(1, name).bind(2, part).bind_blob(3, bytes.substr(offset, kPartBytes));
    insert.run();
    insert.reset();
  }
  transaction.commit();
  return name;
}

std::string DatabaseFileStore::read(const std::string& name) const {
  auto db = connect_();
  // One statement, so one snapshot: a remove meanwhile is seen whole or not
  // at all. An empty file is its header row with no part.
  auto query = db.prepare(
      "SELECT f.size_bytes, p.bytes FROM stored_files f"
      " LEFT JOIN stored_file_parts p ON p.name = f.name"
      " WHERE f.name = ?1 ORDER BY p.part");
  query.bind(1, checked(name));
  if (!query.step()) throw StoredFileMissing("a stored file is missing from the database");
  const auto size = static_cast<std::size_t>(std::max<std::int64_t>(0, query.integer(0)));
  std::string bytes;
  bytes.reserve(size);
  do {
    bytes += query.text(1);
  } while (query.step());
  if (bytes.size() != size) throw StoredFileMissing("a stored file is incomplete in the database");
  return bytes;
}

LocalFile DatabaseFileStore::local_file(const std::string& name) const {
  const std::string bytes = read(name);
  std::filesystem::create_directories(scratch_);
  // A name of its own: two readings of one file at once get two copies.
  auto copy = LocalFile::temporary(scratch_ / ("stored-" + random_hex(8) + "-" + name));
  write_file_atomically(copy.path(), bytes, 0600);
  return copy;
}

void DatabaseFileStore::remove(const std::string& name) const {
  auto db = connect_();
  FileRows transaction(db);
  db.prepare("DELETE FROM stored_file_parts WHERE name = ?1").bind(1, checked(name)).run();
  db.prepare("DELETE FROM stored_files WHERE name = ?1").bind(1, name).run();
  transaction.commit();
}

void DatabaseFileStore::sweep(const std::set<std::string>& keep) const {
  std::vector<std::string> orphans;
  {
    auto db = connect_();
    auto query = db.prepare("SELECT name FROM stored_files WHERE saved_at <= ?1");
    query.bind(1, unix_seconds_now() - grace_.count());
    while (query.step()) {
      auto name = query.text(0);
      if (is_stored_file_name(name) && !keep.contains(name)) orphans.push_back(std::move(name));
    }
  }
  for (const auto& name : orphans) remove(name);
}

}  // namespace keelory::server
