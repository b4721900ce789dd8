#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace keelory::server {

// Adds to the wire form of a user's records what other modules keep about
// them (their sync identity). `records` is one record object or an array of
// them; a describer knows which kind of record it is given. An empty
// describer adds nothing.
using RecordDescriber = std::function<void(const std::string& user_sub, nlohmann::json& records)>;

inline void describe_records(const RecordDescriber& describe, const std::string& user_sub,
                             nlohmann::json& records) {
  if (describe) describe(user_sub, records);
}

}  // namespace keelory::server
