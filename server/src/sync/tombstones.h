#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/database.h"

namespace keelory::server::sync {

// A deleted record's mark (table sync_tombstones, written by the triggers of
// sync_kinds.cpp): its revision, and the cloud's revision this computer's
// copy matched when it was deleted (none: the cloud never had it).
struct Tombstone {
  std::int64_t revision = 0;
  std::optional<std::int64_t> cloud_revision;
};

std::optional<Tombstone> find_tombstone(Database& db, const std::string& user_sub,
                                        const std::string& kind, const std::string& sync_id);
void drop_tombstone(Database& db, const std::string& user_sub, const std::string& kind,
                    const std::string& sync_id);
// The tombstone's revision, 0 when there is none.
std::int64_t tombstone_revision(Database& db, const std::string& user_sub, const std::string& kind,
                                const std::string& sync_id);

}  // namespace keelory::server::sync
