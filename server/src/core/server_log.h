#pragma once

#include <string_view>

namespace keelory::server {

// One line on standard error, prefixed "[keelory-api] ". Lines from several
// threads never interleave. Callers never pass tokens or passwords.
void log_line(std::string_view text);

}  // namespace keelory::server
