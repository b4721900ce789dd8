/*
 * Decodes and checks UTF-8 and converts between filesystem paths and UTF-8 text. next_code_point
 * reads one sequence at a time and refuses overlong forms, surrogates and values above U+10FFFF,
 * leaving pos unmoved on failure; is_valid walks a whole string with it. The path helpers copy
 * bytes through std::u8string, leaving the conversion to and from the native form to
 * std::filesystem.
 */
#include "utf8.h"

namespace keelory_ai_desktop_lib::utf8 {

bool next_code_point(std::string_view text, std::size_t& pos, char32_t& code_point) {
  if (pos >= text.size()) return false;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code_point = lead;
    ++pos;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    // For C3 A9, value starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9, which is at least
    // 0x80, so the result is U+00E9 and pos advances by 2. C0 80 decodes to 0, below the minimum,
    // and is refused as overlong.
    length = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    // A continuation byte (10xxxxxx) or a byte from F8 to FF cannot start a sequence.
    return false;
  }
  // A sequence cut off by the end of the text fails here, before any continuation byte is read.
  if (text.size() - pos < length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  code_point = value;
  pos += length;
  return true;
}

bool is_valid(std::string_view text) {
  std::size_t pos = 0;
  char32_t ignored = 0;
  // Empty text is valid.
  while (pos < text.size()) {
    if (!next_code_point(text, pos, ignored)) return false;
  }
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace keelory_ai_desktop_lib::utf8
