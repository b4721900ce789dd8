#include "store/migrations.h"

#include "core/time_text.h"

namespace keelory::server {

void MigrationSet::add(const std::vector<Migration>& steps) {
  steps_.insert(steps_.end(), steps.begin(), steps.end());
}

void MigrationSet::apply(Database& db) const {
  if (db.dialect() == Dialect::postgres) {
    // Two instances starting at once: the second waits for the first's steps
    // instead of racing it to create the same tables. CREATE TABLE takes no
    // transaction lock of its own that would keep them apart.
    Transaction first(db);
    db.execute(
        "CREATE TABLE IF NOT EXISTS schema_migrations ("
        " module TEXT NOT NULL, version BIGINT NOT NULL, applied_at TEXT NOT NULL,"
        " PRIMARY KEY (module, version))");
    first.commit();
  } else {
    db.execute(
        "CREATE TABLE IF NOT EXISTS schema_migrations ("
        " module TEXT NOT NULL, version INTEGER NOT NULL, applied_at TEXT NOT NULL,"
        " PRIMARY KEY (module, version))");
  }
  for (const auto& step : steps_) {
    if (step.dialect != db.dialect()) continue;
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
    db.prepare("INSERT INTO schema_migrations (module, version, applied_at) VALUES (?1, ?2, ?3)")
        .bind(1, step.module)
        .bind(2, step.version)
        .bind(3, iso8601_now())
        .run();
    transaction.commit();
  }
}

}  // namespace keelory::server
