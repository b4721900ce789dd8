#pragma once

#include <string>
#include <string_view>

namespace keelory_ai_desktop_lib {

enum class LogStream { standard_output, standard_error };

// Writes "[keelory] " + text + "\n" to the stream. The host is a windowed
// program whose streams may be closed, missing or broken pipes: the write never
// fails, never blocks on a signal and never kills the process.
void log_line(LogStream stream, std::string_view text);

// `text` as a quoted string: in double quotes, backslash and double quote
// escaped, control characters and bytes that are not UTF-8 as escapes.
std::string quoted_text(std::string_view text);

}  // namespace keelory_ai_desktop_lib
