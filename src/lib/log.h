#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace keelory_ai_desktop_lib {

enum class LogStream { standard_output, standard_error };

// Writes "[keelory] " + text + "\n" to the stream, and to the log file once one
// is open. The host is a windowed program whose streams may be closed, missing
// or broken pipes: the write never fails, never blocks on a signal and never
// kills the process.
void log_line(LogStream stream, std::string_view text);

// Writes "[keelory] " + text to the log file only: what helps whoever reads a
// log sent in, but is no news on the terminal.
void log_file_line(std::string_view text);

// Also writes the host's lines to `name` in `folder` from now on, rotated by
// size. A folder that cannot be written (or none: neither XDG_STATE_HOME nor
// HOME is set) costs one line on standard error; the terminal still gets every
// line. False in that case.
bool open_log_file(const std::optional<std::filesystem::path>& folder, std::string_view name);
// The same in the user's log folder: $XDG_STATE_HOME/Keelory/logs, else
// ~/.local/state/Keelory/logs.
bool open_log_file(std::string_view name);

// Stops writing to the log file.
void close_log_file();

// `text` as a quoted string: in double quotes, backslash and double quote
// escaped, control characters and bytes that are not UTF-8 as escapes.
std::string quoted_text(std::string_view text);

}  // namespace keelory_ai_desktop_lib
