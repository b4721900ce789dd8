#include <windows.h>

#include "folders.h"

namespace keelory_ai_desktop_lib::platform {

// %APPDATA% as the environment says, so that it can be pointed elsewhere the
// way XDG_CONFIG_HOME can.
std::optional<std::filesystem::path> user_config_folder() {
  const DWORD size = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
  if (size <= 1) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(L"APPDATA", value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return std::filesystem::path(value);
}

}  // namespace keelory_ai_desktop_lib::platform
