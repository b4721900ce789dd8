/*
 * Converts a Change to and from its JSON wire form. Decoding checks each field and throws 422
 * naming the first bad one, so a change that decodes has a known kind, a valid sync_id, a revision
 * of 0 or more, and data unless it is deleted.
 */
#include "sync/sync_change.h"

#include "core/http_error.h"
#include "sync/sync_kinds.h"

namespace keelory::server::sync {

nlohmann::json to_json(const Change& change) {
  nlohmann::json json = {{"kind", change.kind},
                         {"sync_id", change.sync_id},
                         {"revision", change.revision},
                         {"deleted", change.deleted}};
  // A tombstone is written without data, which change_from_json accepts for deleted changes.
  if (!change.deleted) json["data"] = change.data;
  return json;
}

Change change_from_json(const nlohmann::json& json) {
  if (!json.is_object()) throw unprocessable("a change must be a JSON object");
  Change change;
  const auto kind = json.find("kind");
  if (kind == json.end() || !kind->is_string() || !find_sync_kind(kind->get<std::string>())) {
    throw unprocessable("a change names an unknown kind of record");
  }
  change.kind = kind->get<std::string>();
  const auto id = json.find("sync_id");
  if (id == json.end() || !id->is_string() || !valid_sync_id(id->get<std::string>())) {
    throw unprocessable("a change has no valid sync_id");
  }
  change.sync_id = id->get<std::string>();
  const auto revision = json.find("revision");
  // A missing revision leaves the default 0; a negative one is refused.
  if (revision != json.end()) {
    if (!revision->is_number_integer() || revision->get<std::int64_t>() < 0) {
      throw unprocessable("a change's revision must be a whole number");
    }
    change.revision = revision->get<std::int64_t>();
  }
  const auto deleted = json.find("deleted");
  if (deleted != json.end()) {
    if (!deleted->is_boolean()) throw unprocessable("a change's deleted must be true or false");
    change.deleted = deleted->get<bool>();
  }
  // A deleted change returns without reading data, so any data sent with a tombstone is dropped.
  if (change.deleted) return change;
  const auto data = json.find("data");
  if (data == json.end() || !data->is_object()) {
    throw unprocessable("a change must carry its record's data");
  }
  change.data = *data;
  return change;
}

}  // namespace keelory::server::sync
