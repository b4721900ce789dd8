/*
 * Keeps the per-client and per-name failure counts in two database tables, in wall-clock
 * milliseconds. locked() checks both tables' live locks in one query. failed() runs the same steps
 * for each table inside one transaction: read the record, make room, reset after quiet, count,
 * lock, then upsert. succeeded() deletes both rows. The Table constants let one SQL text serve
 * both tables, which differ only in their key columns.
 */
#include "accounts/shared_attempts.h"

#include <string>
#include <utility>

namespace keelory::server {
namespace {

std::int64_t milliseconds(std::chrono::seconds duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// One of the two tables: which rows a record is, and how they are named.
struct Table {
  const char* name;
  const char* key;    // its key columns, e.g. "user_id, client"
  const char* where;  // the record: "user_id = ?1 AND client = ?2"
  int key_count;
};

// Both tables share the columns failures, last_failure_ms and locked_until_ms; only the key
// differs.
constexpr Table kPerClient{"signin_failures", "user_id, client", "user_id = ?1 AND client = ?2", 2};
constexpr Table kPerName{"signin_name_failures", "user_id", "user_id = ?1", 1};

void bind_key(Statement& statement, const Table& table, const std::string& user_id,
              const std::string& client) {
  statement.bind(1, user_id);
  // Only the per-client table has a ?2 in its key.
  if (table.key_count == 2) statement.bind(2, client);
}

}  // namespace

std::int64_t SharedAttempts::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch()).count();
}

bool SharedAttempts::locked(const std::string& user_id, const std::string& client) const {
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT (SELECT COUNT(*) FROM signin_failures"
      "         WHERE user_id = ?1 AND client = ?2 AND locked_until_ms > ?3)"
      " + (SELECT COUNT(*) FROM signin_name_failures"
      "     WHERE user_id = ?1 AND locked_until_ms > ?3)");
  // ?1 and ?3 appear in both subqueries, so one bind of each serves both.
  query.bind(1, user_id).bind(2, client).bind(3, now_ms());
  query.step();
  return query.integer(0) > 0;
}

void SharedAttempts::failed(const std::string& user_id, const std::string& client) {
  const std::int64_t now = now_ms();
  const std::int64_t forget_ms = milliseconds(limits_.forget_after);
  auto db = folder_.connect();
  Transaction transaction(db);
  for (const auto& [table, free_failures] : {std::pair{kPerClient, limits_.free_failures},
                                             std::pair{kPerName, limits_.free_account_failures}}) {
    const std::string name = table.name;
    std::int64_t failures = 0;
    std::int64_t last_failure = 0;
    std::int64_t locked_until = 0;
    bool known = false;
    {
      auto record = db.prepare("SELECT failures, last_failure_ms, locked_until_ms FROM " + name +
                               " WHERE " + table.where);
      bind_key(record, table, user_id, client);
      if (record.step()) {
        known = true;
        failures = record.integer(0);
        last_failure = record.integer(1);
        locked_until = record.integer(2);
      }
    }
    if (!known) {
      auto count = db.prepare("SELECT COUNT(*) FROM " + name);
      count.step();
      // Only a new row can grow the table, so the bound is checked only then.
      if (static_cast<std::size_t>(count.integer(0)) >= limits_.tracked) {
        // Full: the quiet unlocked records go; still full, the quietest
        // unlocked one, a locked one only when every name is locked.
        db.prepare("DELETE FROM " + name + " WHERE last_failure_ms <= ?1 AND locked_until_ms <= ?2")
            .bind(1, now - forget_ms)
            .bind(2, now)
            .run();
        auto left = db.prepare("SELECT COUNT(*) FROM " + name);
        left.step();
        // This is the number of rows to drop so the new one fits: with tracked 10000 and 10000
        // rows left, over is 1.
        const std::int64_t over = left.integer(0) - static_cast<std::int64_t>(limits_.tracked) + 1;
        if (over > 0) {
          // Locked rows sort after unlocked ones, then by oldest failure. The IN compares whole
          // keys, which means both columns for the per-client table.
          db.prepare("DELETE FROM " + name + " WHERE (" + table.key + ") IN (SELECT " + table.key +
                     " FROM " + name +
                     " ORDER BY CASE WHEN locked_until_ms > ?1 THEN 1 ELSE 0 END,"
                     " last_failure_ms LIMIT ?2)")
              .bind(1, now)
              .bind(2, over)
              .run();
        }
      }
    }
    // Same reset as in memory: after forget_after of quiet, the count and the lock start over.
    if (failures > 0 && now - last_failure >= forget_ms) {
      failures = 0;
      locked_until = 0;
    }
    ++failures;
    const std::int64_t over = failures - free_failures;
    // Example: with 5 free per client, the sixth failure gives over 1 and a lock 1000 ms from now.
    // The name's 21st failure likewise locks the name for 1000 ms.
    if (over > 0) locked_until = now + milliseconds(lock_after(limits_, static_cast<int>(over)));
    // Numbered after the key's own placeholders.
    const int first = table.key_count + 1;
    // The values take ?3, ?4 and ?5 in the per-client table, and ?2, ?3 and ?4 in the per-name
    // table.
    const auto placeholder = [first](int offset) { return "?" + std::to_string(first + offset); };
    auto upsert = db.prepare(
        "INSERT INTO " + name + " (" + table.key +
        ", failures, last_failure_ms, locked_until_ms) VALUES (" +
        (table.key_count == 2 ? "?1, ?2, " : "?1, ") + placeholder(0) + ", " + placeholder(1) +
        ", " + placeholder(2) + ") ON CONFLICT (" + table.key +
        ") DO UPDATE SET failures = excluded.failures,"
        " last_failure_ms = excluded.last_failure_ms, locked_until_ms = excluded.locked_until_ms");
    bind_key(upsert, table, user_id, client);
    // The lock time read from the row is written back even when this failure sets none, so an
    // earlier lock still holds.
    upsert.bind(first, failures).bind(first + 1, now).bind(first + 2, locked_until);
    upsert.run();
  }
  // Each record is read and written within this one transaction, so a failure counted at the same
  // moment by another instance is not lost.
  transaction.commit();
}

void SharedAttempts::succeeded(const std::string& user_id, const std::string& client) {
  // Two deletes that need no order with other writers: a success never
  // waits for the fleet's writing lock.
  auto db = folder_.connect();
  db.prepare("DELETE FROM signin_failures WHERE user_id = ?1 AND client = ?2")
      .bind(1, user_id)
      .bind(2, client)
      .run();
  db.prepare("DELETE FROM signin_name_failures WHERE user_id = ?1").bind(1, user_id).run();
}

}  // namespace keelory::server
