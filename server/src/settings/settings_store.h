#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/data_folder.h"
#include "store/migrations.h"

namespace keelory::server {

// The user's settings (UserSettings): defaults merged with what the user
// saved. Fields we do not know are kept and returned as they were sent.
class SettingsStore {
 public:
  explicit SettingsStore(DataFolder& folder) : folder_(folder) {}

  nlohmann::json get(const std::string& user_sub) const;
  // Validates `changes` (HttpError 422 naming the field), merges them over
  // the saved record and answers the whole record.
  nlohmann::json merge(const std::string& user_sub, const nlohmann::json& changes);

 private:
  DataFolder& folder_;
};

nlohmann::json default_settings();
// Throws HttpError 422 naming the first field with a wrong type or range.
void validate_settings(const nlohmann::json& changes);

std::vector<Migration> settings_migrations();

}  // namespace keelory::server
