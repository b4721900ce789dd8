/*
 * Reads the local API server's port from its port file. read_port_file loads the whole file as raw
 * bytes; parse_port_file checks that it is UTF-8, trims Unicode white space and reads what is left
 * as a decimal port.
 */
#include "port_file.h"

#include <fstream>
#include <iterator>
#include <string>

#include "platform/folders.h"
#include "utf8.h"

namespace keelory_ai_desktop_lib {

namespace {

std::string_view trim_white_space(std::string_view text) {
  // Find the first and one-past-last code points that are not white space.
  std::size_t pos = 0;
  std::size_t first = std::string_view::npos;
  // first and end span from the first to the last code point that is not white space, so white
  // space inside stays and later fails the digit check.
  std::size_t end = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t c = 0;
    utf8::next_code_point(text, pos, c);  // text is known to be valid UTF-8
    if (!utf8::is_white_space(c)) {
      if (first == std::string_view::npos) first = start;
      end = pos;
    }
  }
  if (first == std::string_view::npos) return {};
  return text.substr(first, end - first);
}

}  // namespace

std::optional<std::uint16_t> parse_port_file(std::string_view content) {
  if (!utf8::is_valid(content)) return std::nullopt;
  std::string_view digits = trim_white_space(content);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // The check runs after every digit, so the value never grows past 655359 before it is refused.
    // For example, "65536" fails at its last digit, and "0080" gives 80.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<std::filesystem::path> default_port_file_location() {
  const auto config = platform::user_config_folder();
  if (!config) return std::nullopt;
  return *config / "Keelory" / "api.port";
}

std::optional<std::uint16_t> read_port_file(const std::filesystem::path& location) {
  std::ifstream file(location, std::ios::binary);
  if (!file) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return parse_port_file(content);
}

}  // namespace keelory_ai_desktop_lib
