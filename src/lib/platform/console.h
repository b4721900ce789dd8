#pragma once

#include <string_view>

#include "../log.h"

namespace keelory_ai_desktop_lib::platform {

// Writes bytes to the process's standard output or error. Never fails and never
// raises a signal: a closed, missing or broken stream swallows the bytes.
void write_console(LogStream stream, std::string_view bytes) noexcept;

}  // namespace keelory_ai_desktop_lib::platform
