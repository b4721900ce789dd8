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

// ---- PostgreSQL ----
//
// The same tables, columns and rules as SQLite's, from the start. Triggers
// run before a row is written and set its identity and revision in the row
// itself. The user's counter row stays locked by the writing transaction
// until it commits, so revisions of one user become visible in the order
// they were given, whichever instance wrote them: a reader that sees
// revision n sees every revision below it.

constexpr const char* kPostgresFunctions =
    "CREATE FUNCTION sync_next_revision(sub TEXT) RETURNS BIGINT LANGUAGE sql AS $$"
    " INSERT INTO sync_counters (user_sub, last_revision) VALUES (sub, 1)"
    " ON CONFLICT (user_sub) DO UPDATE SET last_revision = sync_counters.last_revision + 1"
    " RETURNING last_revision $$;"
    // TG_ARGV[0]: the identity of a user's one record of its kind, '' for a new random one.
    "CREATE FUNCTION sync_row_written() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " IF TG_OP = 'INSERT' THEN"
    "  NEW.sync_id := COALESCE(NEW.sync_id, NULLIF(TG_ARGV[0], ''),"
    "   replace(gen_random_uuid()::text, '-', ''));"
    " END IF;"
    " NEW.revision := sync_next_revision(NEW.user_sub);"
    " RETURN NEW; END $$;"
    // TG_ARGV[0]: the kind's name.
    "CREATE FUNCTION sync_row_deleted() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " INSERT INTO sync_tombstones (user_sub, kind, sync_id, revision, cloud_revision)"
    " VALUES (OLD.user_sub, TG_ARGV[0], OLD.sync_id, sync_next_revision(OLD.user_sub),"
    "  OLD.cloud_revision)"
    " ON CONFLICT (user_sub, kind, sync_id) DO UPDATE SET"
    "  revision = excluded.revision, cloud_revision = excluded.cloud_revision;"
    " RETURN OLD; END $$;";

std::string postgres_schema_for(const SyncKind& kind) {
  const std::string table(kind.table);
  std::string sql = "ALTER TABLE " + table +
                    " ADD COLUMN sync_id TEXT, ADD COLUMN revision BIGINT NOT NULL DEFAULT 0,"
                    " ADD COLUMN synced_revision BIGINT, ADD COLUMN cloud_revision BIGINT,"
                    " ADD COLUMN sync_conflict_of TEXT";
  // A table keyed by something else has the row number SQLite keeps of its
  // own accord (its module's schema gives it; made here if not).
  if (kind.row_column == "rowid") {
    sql += ", ADD COLUMN IF NOT EXISTS rowid BIGINT GENERATED BY DEFAULT AS IDENTITY UNIQUE";
  }
  sql += ";";
  sql += "CREATE UNIQUE INDEX " + table + "_sync_id ON " + table + " (user_sub, sync_id);";
  sql += "CREATE INDEX " + table + "_revision ON " + table + " (user_sub, revision);";
  sql += "CREATE TRIGGER sync_" + table + "_insert BEFORE INSERT ON " + table +
         " FOR EACH ROW EXECUTE FUNCTION sync_row_written('" + std::string(kind.single_id) + "');";
  sql += "CREATE TRIGGER sync_" + table + "_update BEFORE UPDATE OF " + joined(kind.data_columns) +
         " ON " + table + " FOR EACH ROW EXECUTE FUNCTION sync_row_written('');";
  sql += "CREATE TRIGGER sync_" + table + "_delete AFTER DELETE ON " + table +
         " FOR EACH ROW WHEN (OLD.sync_id IS NOT NULL) EXECUTE FUNCTION sync_row_deleted('" +
         std::string(kind.name) + "');";
  return sql;
}

std::string postgres_schema() {
  std::string sql =
      "CREATE TABLE sync_counters (user_sub TEXT PRIMARY KEY, last_revision BIGINT NOT NULL);"
      "CREATE TABLE sync_tombstones ("
      " user_sub TEXT NOT NULL, kind TEXT NOT NULL, sync_id TEXT NOT NULL,"
      " revision BIGINT NOT NULL, cloud_revision BIGINT,"
      " PRIMARY KEY (user_sub, kind, sync_id));"
      "CREATE INDEX sync_tombstones_revision ON sync_tombstones (user_sub, revision);"
      "CREATE TABLE sync_state ("
      " user_sub TEXT PRIMARY KEY, cloud_cursor BIGINT NOT NULL DEFAULT 0, last_run TEXT);"
      "CREATE TABLE sync_document_copies ("
      " user_sub TEXT NOT NULL, sync_id TEXT NOT NULL, PRIMARY KEY (user_sub, sync_id));"
      // rowid: the order the retries were first kept in, as SQLite's.
      "CREATE TABLE sync_retries ("
      " rowid BIGINT GENERATED BY DEFAULT AS IDENTITY UNIQUE,"
      " user_sub TEXT NOT NULL, kind TEXT NOT NULL, sync_id TEXT NOT NULL,"
      " change TEXT NOT NULL, PRIMARY KEY (user_sub, kind, sync_id));";
  sql += kPostgresFunctions;
  for (const auto& kind : sync_kinds()) sql += postgres_schema_for(kind);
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
           " change TEXT NOT NULL, PRIMARY KEY (user_sub, kind, sync_id));"},
          {"sync", 1, postgres_schema(), Dialect::postgres}};
}

}  // namespace keelory::server::sync
