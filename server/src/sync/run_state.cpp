/*
 * Keeps each user's sync bookkeeping in the database: the cloud feed cursor, changes to retry, and
 * the last run. Each method opens its own connection and runs one statement. The cursor and the
 * last run share one sync_state row, and each upsert sets only its own column.
 */
#include "sync/run_state.h"

namespace keelory::server::sync {

void RunState::keep_for_retry(const std::string& user_sub, const Change& change) {
  auto db = folder_.connect();
  // An upsert on (user_sub, kind, sync_id) keeps one retry per record, and a later change replaces
  // the stored one.
  db.prepare(
        "INSERT INTO sync_retries (user_sub, kind, sync_id, change) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT (user_sub, kind, sync_id) DO UPDATE SET change = excluded.change")
      .bind(1, user_sub)
      .bind(2, change.kind)
      .bind(3, change.sync_id)
      .bind(4, to_json(change).dump())
      .run();
}

void RunState::drop_retry(const std::string& user_sub, const Change& change) {
  auto db = folder_.connect();
  db.prepare("DELETE FROM sync_retries WHERE user_sub = ?1 AND kind = ?2 AND sync_id = ?3")
      .bind(1, user_sub)
      .bind(2, change.kind)
      .bind(3, change.sync_id)
      .run();
}

std::vector<Change> RunState::retries(const std::string& user_sub) const {
  auto db = folder_.connect();
  // In the order they were first kept (rowid: SQLite's own; a column of the
  // table on PostgreSQL).
  auto query = db.prepare("SELECT change FROM sync_retries WHERE user_sub = ?1 ORDER BY rowid");
  query.bind(1, user_sub);
  std::vector<Change> changes;
  while (query.step()) {
    // Written by keep_for_retry; one that does not read back is dropped.
    try {
      changes.push_back(change_from_json(nlohmann::json::parse(query.text(0))));
    } catch (const std::exception&) {
    }
  }
  return changes;
}

std::int64_t RunState::cloud_cursor(const std::string& user_sub) const {
  auto db = folder_.connect();
  auto query = db.prepare("SELECT cloud_cursor FROM sync_state WHERE user_sub = ?1");
  query.bind(1, user_sub);
  // A user with no sync_state row starts at cursor 0, the start of the feed.
  return query.step() ? query.integer(0) : 0;
}

void RunState::set_cloud_cursor(const std::string& user_sub, std::int64_t cursor) {
  auto db = folder_.connect();
  // Only cloud_cursor is set on conflict, so last_run in the same row is kept; record_run keeps
  // the cursor the same way.
  db.prepare(
        "INSERT INTO sync_state (user_sub, cloud_cursor) VALUES (?1, ?2)"
        " ON CONFLICT (user_sub) DO UPDATE SET cloud_cursor = excluded.cloud_cursor")
      .bind(1, user_sub)
      .bind(2, cursor)
      .run();
}

std::optional<nlohmann::json> RunState::last_run(const std::string& user_sub) const {
  auto db = folder_.connect();
  auto query = db.prepare("SELECT last_run FROM sync_state WHERE user_sub = ?1");
  query.bind(1, user_sub);
  if (!query.step() || query.is_null(0)) return std::nullopt;
  auto run = nlohmann::json::parse(query.text(0), nullptr, false);
  // A stored run that does not parse as JSON reads as no last run, not as an error.
  if (run.is_discarded()) return std::nullopt;
  return run;
}

void RunState::record_run(const std::string& user_sub, const nlohmann::json& run) {
  auto db = folder_.connect();
  db.prepare(
        "INSERT INTO sync_state (user_sub, last_run) VALUES (?1, ?2)"
        " ON CONFLICT (user_sub) DO UPDATE SET last_run = excluded.last_run")
      .bind(1, user_sub)
      .bind(2, run.dump())
      .run();
}

}  // namespace keelory::server::sync
