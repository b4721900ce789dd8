/*
 * Stores each user's settings as one JSON text row and always answers with the defaults overlaid
 * by what was saved. Only names that default_settings has are kept, both when reading a row and
 * when merging changes, so unknown names are dropped rather than stored. merge validates first,
 * turns chat_max_tokens into an integer, then reads, updates and writes the row in one
 * transaction.
 */
#include "settings/settings_store.h"

#include "core/failure.h"

namespace keelory::server {

std::vector<Migration> settings_migrations() {
  // user_sub is the primary key, so each user has at most one row; merge's upsert relies on that.
  return {{"settings", 1,
           "CREATE TABLE user_settings ("
           " user_sub TEXT PRIMARY KEY,"
           " settings_json TEXT NOT NULL)"}};
}

// These names also decide which settings are known: known_settings keeps only them.
nlohmann::json default_settings() {
  return {{"default_mode", "online"},
          {"online_model", "gpt-4o-mini"},
          {"chat_temperature", 0.3},
          {"chat_max_tokens", 1024},
          {"auto_sync", false},
          {"maintenance_reminders", true}};
}

nlohmann::json known_settings(const nlohmann::json& record) {
  nlohmann::json known = nlohmann::json::object();
  // Stored text that fails to parse becomes a discarded value, which is not an object, so the user
  // falls back to the defaults.
  if (!record.is_object()) return known;
  const nlohmann::json defaults = default_settings();
  for (const auto& [name, value] : defaults.items()) {
    const auto found = record.find(name);
    if (found != record.end()) known[name] = *found;
  }
  return known;
}

void validate_settings(const nlohmann::json& changes) {
  if (!changes.is_object()) throw invalid_data("The settings must be a JSON object");
  // Names not listed here pass unchecked; known_settings drops them later. The first bad value
  // throws, and nothing is saved.
  for (const auto& [name, value] : changes.items()) {
    if (name == "default_mode") {
      if (!value.is_string() || (value != "online" && value != "offline")) {
        throw invalid_data("default_mode must be \"online\" or \"offline\"");
      }
    } else if (name == "online_model") {
      if (!value.is_string() || value.get<std::string>().empty() ||
          value.get<std::string>().size() > 100) {
        throw invalid_data("online_model must be a model name (1 to 100 characters)");
      }
    } else if (name == "chat_temperature") {
      // Integers count as numbers too; both ends, 0 and 1, are allowed.
      if (!value.is_number() || value.get<double>() < 0.0 || value.get<double>() > 1.0) {
        throw invalid_data("chat_temperature must be a number from 0 to 1");
      }
    } else if (name == "chat_max_tokens") {
      // A float counts only if truncation leaves it unchanged: 1024.0 passes, 1024.5 truncates to
      // 1024 and is refused.
      const bool whole =
          value.is_number_integer() ||
          (value.is_number_float() &&
           value.get<double>() == static_cast<double>(static_cast<long long>(value.get<double>())));
      if (!whole || value.get<double>() < 1 || value.get<double>() > 32768) {
        throw invalid_data("chat_max_tokens must be a whole number from 1 to 32768");
      }
    } else if (name == "auto_sync") {
      if (!value.is_boolean()) throw invalid_data("auto_sync must be true or false");
    } else if (name == "maintenance_reminders") {
      if (!value.is_boolean()) {
        throw invalid_data("maintenance_reminders must be true or false");
      }
    }
  }
}

nlohmann::json SettingsStore::get(const std::string& user_sub) const {
  nlohmann::json settings = default_settings();
  auto db = folder_.connect();
  auto query = db.prepare("SELECT settings_json FROM user_settings WHERE user_sub = ?1");
  query.bind(1, user_sub);
  if (query.step()) {
    // Saved names overwrite the defaults; names never saved keep their default values.
    settings.update(known_settings(nlohmann::json::parse(query.text(0), nullptr, false)));
  }
  return settings;
}

nlohmann::json SettingsStore::merge(const std::string& user_sub, const nlohmann::json& changes) {
  validate_settings(changes);
  nlohmann::json normalised = known_settings(changes);
  // Stores a whole float such as 1024.0 as the integer 1024.
  if (normalised.contains("chat_max_tokens")) {
    normalised["chat_max_tokens"] =
        static_cast<long long>(normalised["chat_max_tokens"].get<double>());
  }
  auto db = folder_.connect();
  // The read of the saved row and the upsert run inside this one transaction, committed only after
  // the write.
  Transaction transaction(db);
  nlohmann::json saved = nlohmann::json::object();
  {
    auto query = db.prepare("SELECT settings_json FROM user_settings WHERE user_sub = ?1");
    query.bind(1, user_sub);
    if (query.step()) {
      saved = known_settings(nlohmann::json::parse(query.text(0), nullptr, false));
    }
  }
  // Changed names replace saved ones; saved names absent from the changes keep their values.
  saved.update(normalised);
  db.prepare(
        "INSERT INTO user_settings (user_sub, settings_json) VALUES (?1, ?2)"
        " ON CONFLICT (user_sub) DO UPDATE SET settings_json = excluded.settings_json")
      .bind(1, user_sub)
      .bind(2, saved.dump())
      .run();
  transaction.commit();
  // Answers in the same shape as get: defaults under the saved values.
  nlohmann::json whole = default_settings();
  whole.update(saved);
  return whole;
}

}  // namespace keelory::server
