#pragma once

// UTF-8 and the UTF-16 of the Windows API (Windows only).
#include <optional>
#include <string>
#include <string_view>

namespace keelory_ai_desktop_lib::platform {

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring to_wide(std::string_view text);

// UTF-16 to UTF-8; none when the text holds an unpaired surrogate.
std::optional<std::string> from_wide(std::wstring_view text);

}  // namespace keelory_ai_desktop_lib::platform
