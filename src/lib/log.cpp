#include "log.h"

#include <cstdio>

#include "platform/console.h"
#include "utf8.h"

namespace keelory_ai_desktop_lib {

void log_line(LogStream stream, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 11);
  line.append("[keelory] ").append(text).push_back('\n');
  platform::write_console(stream, line);
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t c = 0;
    if (!utf8::next_code_point(text, pos, c)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[pos]));
      out += escape;
      ++pos;
      continue;
    }
    switch (c) {
      case U'\\':
        out += "\\\\";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
          out += escape;
        } else {
          out.append(text.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace keelory_ai_desktop_lib
