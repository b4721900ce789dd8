#include "sync/tombstones.h"

namespace keelory::server::sync {

std::optional<Tombstone> find_tombstone(Database& db, const std::string& user_sub,
                                        const std::string& kind, const std::string& sync_id) {
  auto query = db.prepare(
      "SELECT revision, cloud_revision FROM sync_tombstones"
      " WHERE user_sub = ?1 AND kind = ?2 AND sync_id = ?3");
  query.bind(1, user_sub).bind(2, kind).bind(3, sync_id);
  if (!query.step()) return std::nullopt;
  return Tombstone{query.integer(0), query.optional_integer(1)};
}

void drop_tombstone(Database& db, const std::string& user_sub, const std::string& kind,
                    const std::string& sync_id) {
  db.prepare("DELETE FROM sync_tombstones WHERE user_sub = ?1 AND kind = ?2 AND sync_id = ?3")
      .bind(1, user_sub)
      .bind(2, kind)
      .bind(3, sync_id)
      .run();
}

std::int64_t tombstone_revision(Database& db, const std::string& user_sub, const std::string& kind,
                                const std::string& sync_id) {
  const auto tombstone = find_tombstone(db, user_sub, kind, sync_id);
  return tombstone ? tombstone->revision : 0;
}

}  // namespace keelory::server::sync
