#include "store/statement_cache.h"

namespace keelory::server {
namespace {

// More alike statements at rest than this are finalised: a text is seldom
// run by more than two statements at once (a loop inside a loop).
constexpr std::size_t kAtRestPerText = 4;

}  // namespace

StatementCache::~StatementCache() {
  for (auto& [sql, slot] : slots_) {
    for (sqlite3_stmt* statement : slot.at_rest) sqlite3_finalize(statement);
  }
}

CachedStatements* StatementCache::slot_for(std::string_view sql) {
  if (const auto found = slots_.find(sql); found != slots_.end()) return &found->second;
  if (slots_.size() >= capacity_) {
    auto oldest = slots_.end();
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
      if (it->second.in_use == 0 &&
          (oldest == slots_.end() || it->second.last_used < oldest->second.last_used)) {
        oldest = it;
      }
    }
    if (oldest == slots_.end()) return nullptr;
    for (sqlite3_stmt* statement : oldest->second.at_rest) sqlite3_finalize(statement);
    at_rest_ -= oldest->second.at_rest.size();
    slots_.erase(oldest);
  }
  CachedStatements& slot = slots_.emplace(std::string(sql), CachedStatements{}).first->second;
  slot.at_rest.reserve(kAtRestPerText);  // so that giving back never allocates
  return &slot;
}

StatementCache::Taken StatementCache::take(std::string_view sql) {
  CachedStatements* slot = slot_for(sql);
  if (slot == nullptr) return {};
  slot->last_used = ++uses_;
  ++slot->in_use;
  ++in_use_;
  if (slot->at_rest.empty()) return {nullptr, slot};
  sqlite3_stmt* statement = slot->at_rest.back();
  slot->at_rest.pop_back();
  --at_rest_;
  return {statement, slot};
}

void StatementCache::give_back(CachedStatements* slot, sqlite3_stmt* statement) noexcept {
  --slot->in_use;
  --in_use_;
  if (statement == nullptr) return;  // its compiling failed
  if (slot->at_rest.size() >= kAtRestPerText) {
    sqlite3_finalize(statement);
    return;
  }
  // Rewound, a statement ends the read transaction it was in.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  slot->at_rest.push_back(statement);
  ++at_rest_;
}

bool StatementCache::holds_all(sqlite3* db) const {
  if (in_use_ != 0) return false;
  std::size_t alive = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr;
       s = sqlite3_next_stmt(db, s)) {
    ++alive;
  }
  return alive == at_rest_;
}

}  // namespace keelory::server
