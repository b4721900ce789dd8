#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace keelory::server {

// One line on standard error, prefixed "[keelory-api] ", and in the log file
// once one is open. Lines from several threads never interleave; control
// characters are escaped, so one call is one line. Callers never pass tokens,
// passwords, queries, bodies or document text.
void log_line(std::string_view text);

// Also writes the lines to keelory-api.log in `folder` from now on, rotated by
// size. A folder that cannot be written (or none: neither XDG_STATE_HOME nor
// HOME is set) costs one line on standard error and false; the server runs on
// with standard error alone.
bool open_log_file(const std::optional<std::filesystem::path>& folder);

// An exception's message fit for the log. A JSON parser's message quotes the
// text it was reading (a stored record, a request body): that part is left out.
std::string loggable_reason(const std::exception& error);

}  // namespace keelory::server
