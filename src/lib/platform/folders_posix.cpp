/*
 * Finds the user's settings folder: XDG_CONFIG_HOME, else HOME with ".config" appended. A variable
 * that is set but empty counts as unset, so an empty XDG_CONFIG_HOME falls through to HOME.
 */
#include <cstdlib>
#include <string>

#include "folders.h"

namespace keelory_ai_desktop_lib::platform {

namespace {

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::filesystem::path> user_config_folder() {
  if (auto xdg = non_empty_env("XDG_CONFIG_HOME")) return std::filesystem::path(*xdg);
  if (auto home = non_empty_env("HOME")) return std::filesystem::path(*home) / ".config";
  return std::nullopt;
}

}  // namespace keelory_ai_desktop_lib::platform
