#pragma once

#include <string>
#include <vector>

#include "store/database.h"

namespace keelory::server {

// One versioned schema step of one module. A module owns its tables and lists
// its steps in version order (1, 2, 3 ...); a step, once released, is never
// edited: change the schema by appending the next version. Each module keeps
// its own version counter, so modules never collide or need each other's
// numbers. Example, in a module's header:
//
//   std::vector<Migration> search_migrations();  // {"search", 1, "CREATE VIRTUAL TABLE ..."}
//
// and at server assembly: migrations.add(search_migrations()).
//
// A module's PostgreSQL steps are listed beside its SQLite ones with
// `Dialect::postgres`, numbered on their own from 1: a PostgreSQL database
// starts at today's schema, with none of SQLite's history to replay.
struct Migration {
  std::string module;  // e.g. "documents"; stable forever
  int version;         // 1, 2, ... within the module and dialect
  std::string sql;     // one or more statements
  Dialect dialect = Dialect::sqlite;
};

class MigrationSet {
 public:
  void add(const std::vector<Migration>& steps);
  // Applies every step of the database's dialect not yet recorded in
  // `schema_migrations`, each in its own transaction together with its
  // record, in the order added. Instances starting together on one
  // PostgreSQL database take turns. Throws DatabaseError (nothing of the
  // failing step stays applied).
  void apply(Database& db) const;

 private:
  std::vector<Migration> steps_;
};

}  // namespace keelory::server
