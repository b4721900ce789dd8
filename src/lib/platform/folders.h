#pragma once

#include <filesystem>
#include <optional>

namespace keelory_ai_desktop_lib::platform {

// The user's folder for application settings: on Linux $XDG_CONFIG_HOME, else
// $HOME/.config; on Windows %APPDATA%. None when the variables are unset.
std::optional<std::filesystem::path> user_config_folder();

}  // namespace keelory_ai_desktop_lib::platform
