#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace keelory::server {

// One SQL text's compiled statements in a StatementCache, those at rest and
// how many are in use.
struct CachedStatements {
  std::vector<sqlite3_stmt*> at_rest;
  std::size_t in_use = 0;
  std::uint64_t last_used = 0;
};

// The compiled statements of one pooled SQLite connection, kept from one
// use of the connection to the next. Compiling a statement costs more than
// running most of the server's (a lookup by key): kept, a request's
// statements are compiled once per connection instead of once per request.
// A statement comes back rewound with its values cleared, so that it holds no
// read transaction open while it waits. Used by one thread at a time, as its
// connection is.
class StatementCache {
 public:
  // At most `capacity` SQL texts are kept; past it the one used longest ago
  // (and not in use) makes room.
  explicit StatementCache(std::size_t capacity = 64) : capacity_(capacity) {}
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  struct Taken {
    sqlite3_stmt* statement = nullptr;  // null: none at rest, compile one
    CachedStatements* slot = nullptr;   // null: none can be kept for this text
  };
  // A statement for `sql` at rest, and where to give it back.
  Taken take(std::string_view sql);
  // Takes back a statement of `slot`'s text (one taken, or one compiled for
  // it): rewinds it and keeps it, or finalises it when enough are kept.
  void give_back(CachedStatements* slot, sqlite3_stmt* statement) noexcept;
  // Whether every statement alive on `db` is one kept here at rest, so that
  // the connection can be pooled.
  bool holds_all(sqlite3* db) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  CachedStatements* slot_for(std::string_view sql);

  std::size_t capacity_;
  std::uint64_t uses_ = 0;
  std::size_t at_rest_ = 0;
  std::size_t in_use_ = 0;
  // Node-based: a slot stays where it is while others come and go.
  std::unordered_map<std::string, CachedStatements, Hash, std::equal_to<>> slots_;
};

}  // namespace keelory::server
