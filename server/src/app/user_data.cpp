#include "app/user_data.h"

#include <algorithm>
#include <vector>

namespace keelory::server {
namespace {

// Ordinary tables (not virtual ones, whose rows follow their content table)
// with a user_sub column; the accounts table is the caller's.
std::vector<std::string> tables_with_user_rows(Database& db) {
  std::vector<std::string> names;
  // PostgreSQL can list the matching tables in one query; the SQLite branch below needs a column
  // check for each table.
  if (db.dialect() == Dialect::postgres) {
    auto tables = db.prepare(
        "SELECT c.table_name FROM information_schema.columns c"
        " JOIN information_schema.tables t"
        " ON t.table_schema = c.table_schema AND t.table_name = c.table_name"
        " WHERE c.table_schema = current_schema() AND t.table_type = 'BASE TABLE'"
        " AND c.column_name = 'user_sub' AND c.table_name <> 'accounts'"
        " ORDER BY c.table_name");
    while (tables.step()) names.push_back(tables.text(0));
    return names;
  }
  auto tables = db.prepare(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
      " AND sql NOT LIKE 'CREATE VIRTUAL%' AND name <> 'accounts' ORDER BY name");
  while (tables.step()) {
    const std::string name = tables.text(0);
    // The table name is bound as a parameter, so a name containing quotes needs no escaping here.
    auto columns = db.prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = 'user_sub'");
    columns.bind(1, name);
    if (columns.step()) names.push_back(name);
  }
  return names;
}

// Doubles each embedded quote so that any table name becomes one identifier: sign"in becomes
// "sign""in".
std::string quoted_name(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

std::size_t remove_user_data(DataFolder& folder, DocumentStore& documents,
                             const std::string& user_sub) {
  std::size_t removed = 0;
  for (const auto& document : documents.list(user_sub)) {
    // Only documents whose remove returns true are counted.
    if (documents.remove(user_sub, document.id)) ++removed;
  }
  auto db = folder.connect();
  Transaction transaction(db);
  // The sync ledger's own tables last: deleting a synced record writes its
  // tombstone there, which must go too.
  auto tables = tables_with_user_rows(db);
  // stable_partition keeps the alphabetical order within each group: notes, sync_log, tasks
  // becomes notes, tasks, sync_log.
  std::stable_partition(tables.begin(), tables.end(),
                        [](const std::string& table) { return !table.starts_with("sync_"); });
  for (const auto& table : tables) {
    db.prepare("DELETE FROM " + quoted_name(table) + " WHERE user_sub = ?1")
        .bind(1, user_sub)
        .run();
  }
  transaction.commit();
  return removed;
}

bool user_has_data(DataFolder& folder, const std::string& user_sub) {
  auto db = folder.connect();
  for (const auto& table : tables_with_user_rows(db)) {
    // Because these tables are skipped, a user who has only sessions or sync rows counts as having
    // no data.
    if (table == "auth_sessions" || table == "idempotency_keys" || table.starts_with("sync_")) {
      continue;
    }
    auto query = db.prepare("SELECT 1 FROM " + quoted_name(table) + " WHERE user_sub = ?1 LIMIT 1");
    query.bind(1, user_sub);
    // The scan stops at the first table holding a row, and LIMIT 1 keeps each probe to a single
    // row.
    if (query.step()) return true;
  }
  return false;
}

}  // namespace keelory::server
