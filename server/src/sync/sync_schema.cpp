#include "sync/sync_kinds.h"

namespace keelory::server::sync {
namespace {

std::string joined(const std::vector<std::string_view>& columns) {
  std::string text;
  for (const auto column : columns) {
    if (!text.empty()) text += ", ";
    text += column;
  }
  return text;
}

// The user's change counter moves on by one; the statement that follows reads it.
std::string bump_counter(std::string_view row) {
  return "INSERT INTO sync_counters (user_sub, last_revision) VALUES (" + std::string(row) +
         ".user_sub, 1) ON CONFLICT (user_sub) DO UPDATE SET last_revision = last_revision + 1;";
}

std::string current_revision(std::string_view row) {
  return "(SELECT last_revision FROM sync_counters WHERE user_sub = " + std::string(row) +
         ".user_sub)";
}

// `fresh_revisions`: rows from before take a revision beyond what the user's
// counter reached (a copy that has synced before sees them as changed), else
// the first one.
std::string schema_for(const SyncKind& kind, bool fresh_revisions) {
  const std::string table(kind.table);
  const std::string name(kind.name);
  const std::string new_id = kind.single_id.empty() ? std::string("lower(hex(randomblob(16)))")
                                                    : "'" + std::string(kind.single_id) + "'";
  std::string sql;
  for (const char* column :
       {"sync_id TEXT", "revision INTEGER NOT NULL DEFAULT 0", "synced_revision INTEGER",
        "cloud_revision INTEGER", "sync_conflict_of TEXT"}) {
    sql += "ALTER TABLE " + table + " ADD COLUMN " + column + ";";
  }
  // Rows from before: each gets its identity and a revision.
  if (fresh_revisions) {
    sql += "INSERT INTO sync_counters (user_sub, last_revision) SELECT DISTINCT user_sub, 1 FROM " +
           table +
           " WHERE true ON CONFLICT (user_sub) DO UPDATE SET last_revision = last_revision + 1;";
    sql += "UPDATE " + table + " SET sync_id = " + new_id +
           ", revision = " + current_revision(table) + ";";
  } else {
    sql += "INSERT INTO sync_counters (user_sub, last_revision) SELECT DISTINCT user_sub, 1 FROM " +
           table + " WHERE true ON CONFLICT (user_sub) DO NOTHING;";
    sql += "UPDATE " + table + " SET sync_id = " + new_id + ", revision = 1;";
  }
  sql += "CREATE UNIQUE INDEX " + table + "_sync_id ON " + table + " (user_sub, sync_id);";
  sql += "CREATE INDEX " + table + "_revision ON " + table + " (user_sub, revision);";

  // The bookkeeping updates below name no data column, so they fire nothing.
  sql += "CREATE TRIGGER sync_" + table + "_insert AFTER INSERT ON " + table + " BEGIN " +
         bump_counter("NEW") + " UPDATE " + table + " SET sync_id = coalesce(NEW.sync_id, " +
         new_id + "), revision = " + current_revision("NEW") + " WHERE rowid = NEW.rowid; END;";
  sql += "CREATE TRIGGER sync_" + table + "_update AFTER UPDATE OF " + joined(kind.data_columns) +
         " ON " + table + " BEGIN " + bump_counter("NEW") + " UPDATE " + table +
         " SET revision = " + current_revision("NEW") + " WHERE rowid = NEW.rowid; END;";
  sql += "CREATE TRIGGER sync_" + table + "_delete AFTER DELETE ON " + table +
         " WHEN OLD.sync_id IS NOT NULL BEGIN " + bump_counter("OLD") +
         " INSERT INTO sync_tombstones (user_sub, kind, sync_id, revision, cloud_revision)"
         " VALUES (OLD.user_sub, '" +
         name + "', OLD.sync_id, " + current_revision("OLD") +
         ", OLD.cloud_revision) ON CONFLICT (user_sub, kind, sync_id) DO UPDATE SET"
         " revision = excluded.revision, cloud_revision = excluded.cloud_revision; END;";
  return sql;
}

}  // namespace

std::vector<Migration> sync_migrations() {
  std::string first =
      "CREATE TABLE sync_counters (user_sub TEXT PRIMARY KEY, last_revision INTEGER NOT NULL);"
      "CREATE TABLE sync_tombstones ("
      " user_sub TEXT NOT NULL, kind TEXT NOT NULL, sync_id TEXT NOT NULL,"
      " revision INTEGER NOT NULL, cloud_revision INTEGER,"
      " PRIMARY KEY (user_sub, kind, sync_id));"
      "CREATE INDEX sync_tombstones_revision ON sync_tombstones (user_sub, revision);"
      // Per user on this computer: how far the cloud's changes were taken,
      // and the last run.
      "CREATE TABLE sync_state ("
      " user_sub TEXT PRIMARY KEY, cloud_cursor INTEGER NOT NULL DEFAULT 0, last_run TEXT);";
  for (const char* name : {"documents", "maintenance", "service_logs", "chat_sessions"}) {
    first += schema_for(*find_sync_kind(name), false);
  }
  // The settings travel too; and the documents stored here as copies of
  // another side's are known, so that nothing is derived from them twice.
  std::string second = schema_for(*find_sync_kind("settings"), true) +
                       "CREATE TABLE sync_document_copies ("
                       " user_sub TEXT NOT NULL, sync_id TEXT NOT NULL,"
                       " PRIMARY KEY (user_sub, sync_id));";
  // The engine-hours readings travel too (their columns come from the
  // engine_hours module's migrations, applied before these).
  return {{"sync", 1, first},
          {"sync", 2, second},
          {"sync", 3, schema_for(*find_sync_kind("engine_hours"), true)},
          // Changes of the cloud taken but not applied here because their
          // file could not be fetched: tried again by later runs.
          {"sync", 4,
           "CREATE TABLE sync_retries ("
           " user_sub TEXT NOT NULL, kind TEXT NOT NULL, sync_id TEXT NOT NULL,"
           " change TEXT NOT NULL, PRIMARY KEY (user_sub, kind, sync_id));"}};
}

}  // namespace keelory::server::sync
