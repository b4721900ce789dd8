#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/data_folder.h"
#include "store/migrations.h"

namespace keelory::server {

// The user's settings (UserSettings): defaults merged with what the user
// saved. Only the fields of default_settings() are stored or answered; a
// partial update may carry others, which are dropped (so nothing a client
// made up is kept or written back out).
class SettingsStore {
 public:
  explicit SettingsStore(DataFolder& folder) : folder_(folder) {}

  nlohmann::json get(const std::string& user_sub) const;
  // Validates `changes` (a Failure, invalid, naming the field), merges them over
  // the saved record and answers the whole record.
  nlohmann::json merge(const std::string& user_sub, const nlohmann::json& changes);

 private:
  DataFolder& folder_;
};

nlohmann::json default_settings();
// The fields of `record` that default_settings() names; the rest dropped.
nlohmann::json known_settings(const nlohmann::json& record);
// Throws a Failure (invalid) naming the first field with a wrong type or range.
void validate_settings(const nlohmann::json& changes);

std::vector<Migration> settings_migrations();

}  // namespace keelory::server
