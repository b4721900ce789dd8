#include "store/migrations.h"

namespace keelory::server {

void MigrationSet::add(const std::vector<Migration>& steps) {
  steps_.insert(steps_.end(), steps.begin(), steps.end());
}

void MigrationSet::apply(Database& db) const {
  db.execute(
      "CREATE TABLE IF NOT EXISTS schema_migrations ("
      " module TEXT NOT NULL, version INTEGER NOT NULL, applied_at TEXT NOT NULL,"
      " PRIMARY KEY (module, version))");
  for (const auto& step : steps_) {
    Transaction transaction(db);
    auto applied = db.prepare("SELECT 1 FROM schema_migrations WHERE module = ?1 AND version = ?2");
    applied.bind(1, step.module).bind(2, step.version);
    if (applied.step()) continue;  // the transaction rolls back: nothing was written
    try {
      db.execute(step.sql);
    } catch (const DatabaseError& error) {
      throw DatabaseError("schema step " + step.module + " " + std::to_string(step.version) +
                          " failed: " + error.what());
    }
    db.prepare(
          "INSERT INTO schema_migrations (module, version, applied_at)"
          " VALUES (?1, ?2, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))")
        .bind(1, step.module)
        .bind(2, step.version)
        .run();
    transaction.commit();
  }
}

}  // namespace keelory::server
