#include "indexing/reading_claims.h"

#include <stdexcept>

#include "core/atomic_file.h"
#include "core/random.h"
#include "store/database.h"

namespace keelory::server::indexing {
namespace {

std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The instance's name, kept in its data folder: started again on the same
// folder (after a crash, say), it is the same instance and takes its own
// claims back at once instead of waiting for them to lapse.
std::string instance_name(const DataFolder& folder) {
  const auto file = folder.root() / "instance-id";
  try {
    std::string name = read_whole_file(file);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (name.size() == 24 && name.find_first_not_of("0123456789abcdef") == std::string::npos) {
      return name;
    }
  } catch (const std::runtime_error&) {
    // Not there yet: made below.
  }
  std::string name = random_hex(12);
  write_file_atomically(file, name + "\n", 0600);
  return name;
}

}  // namespace

std::vector<Migration> indexing_migrations() {
  return {{"indexing", 1,
           "CREATE TABLE reading_claims ("
           " document_id BIGINT PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE,"
           " instance TEXT NOT NULL,"
           " expires_at BIGINT NOT NULL);",
           Dialect::postgres}};
}

ReadingClaims::ReadingClaims(DataFolder& folder, std::chrono::seconds lease)
    : folder_(folder), lease_(lease), instance_(instance_name(folder)) {}

bool ReadingClaims::take(std::int64_t document_id) { return claim(document_id, true); }

bool ReadingClaims::take_if_free(std::int64_t document_id) { return claim(document_id, false); }

bool ReadingClaims::claim(std::int64_t document_id, bool force) {
  const std::int64_t now = unix_seconds_now();
  auto db = folder_.connect();
  // Not inside a Transaction: one statement, and the insert's unique key
  // settles two instances claiming at once.
  auto claim = db.prepare(
      std::string("INSERT INTO reading_claims (document_id, instance, expires_at)"
                  " SELECT id, CAST(?2 AS TEXT), CAST(?3 AS BIGINT) FROM documents WHERE id = ?1"
                  " ON CONFLICT (document_id) DO UPDATE"
                  " SET instance = excluded.instance, expires_at = excluded.expires_at") +
      (force ? "" : " WHERE reading_claims.expires_at < ?4 OR reading_claims.instance = ?2"));
  claim.bind(1, document_id).bind(2, instance_).bind(3, now + lease_.count());
  if (!force) claim.bind(4, now);
  claim.run();
  return db.changes() > 0;
}

void ReadingClaims::renew() {
  auto db = folder_.connect();
  db.prepare("UPDATE reading_claims SET expires_at = ?1 WHERE instance = ?2")
      .bind(1, unix_seconds_now() + lease_.count())
      .bind(2, instance_)
      .run();
}

void ReadingClaims::release(std::int64_t document_id) {
  auto db = folder_.connect();
  db.prepare("DELETE FROM reading_claims WHERE document_id = ?1 AND instance = ?2")
      .bind(1, document_id)
      .bind(2, instance_)
      .run();
}

void ReadingClaims::release_all() {
  auto db = folder_.connect();
  db.prepare("DELETE FROM reading_claims WHERE instance = ?1").bind(1, instance_).run();
}

}  // namespace keelory::server::indexing
