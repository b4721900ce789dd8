#pragma once

#include "store/database.h"

namespace keelory::server::sync {

// Reads that must see the database at one moment (RAII): the feed reads each
// kind with a statement of its own, and a change committed between two of
// them with a lower revision than one seen by the second would otherwise be
// passed over by the cursor for good. SQLite: a deferred transaction (WAL
// keeps its snapshot); PostgreSQL: a read-only repeatable-read transaction.
// Ended in the destructor; nothing is written in one.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(Database& db) : db_(db) {
    db_.execute(db_.dialect() == Dialect::postgres
                    ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"
                    : "BEGIN");
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;
  ~ReadSnapshot() {
    try {
      db_.execute("ROLLBACK");
    } catch (const DatabaseError&) {
      // The connection is lost; it goes with its Database.
    }
  }

 private:
  Database& db_;
};

}  // namespace keelory::server::sync
