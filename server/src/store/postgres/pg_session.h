#pragma once

#include <cstdint>
#include <string>

#include "store/postgres/pg_connection.h"

namespace keelory::server {

// A PostgreSQL connection as a Database holds it, with the rows touched by
// its last statement (Database::changes()).
struct PgSession {
  explicit PgSession(const std::string& url) : connection(url) {}
  pg::PgConnection connection;
  std::int64_t changes = 0;
};

}  // namespace keelory::server
