#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace keelory::server::sync {

// One record as it travels: in the cloud's change feed `revision` is the
// cloud's revision of the record; in a push it is the cloud revision the
// sender's copy was based on (0: a record the cloud has never seen).
// A deleted record (a tombstone) carries no data.
struct Change {
  std::string kind;
  std::string sync_id;
  std::int64_t revision = 0;
  bool deleted = false;
  nlohmann::json data = nlohmann::json::object();
};

nlohmann::json to_json(const Change& change);
// Throws HttpError 422 naming what is wrong (unknown kind, bad sync_id,
// data that is not an object of plain values).
Change change_from_json(const nlohmann::json& json);

}  // namespace keelory::server::sync
