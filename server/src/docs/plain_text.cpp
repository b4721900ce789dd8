#include "docs/plain_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "core/text.h"

namespace keelory::server::docs {
namespace {

class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (valid()) iconv_close(handle_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

// Converts the whole input strictly: any byte sequence that is invalid in the
// source encoding makes the conversion fail.
std::optional<std::string> convert(std::string_view bytes, const char* from) {
  IconvHandle cd("UTF-8", from);
  if (!cd.valid()) return std::nullopt;
  std::string input(bytes);
  char* in = input.data();
  size_t in_left = input.size();
  std::string out;
  char buffer[16384];
  while (in_left > 0) {
    char* out_ptr = buffer;
    size_t out_left = sizeof buffer;
    size_t rc = iconv(cd.get(), &in, &in_left, &out_ptr, &out_left);
    out.append(buffer, static_cast<size_t>(out_ptr - buffer));
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) return std::nullopt;
  }
  return out;
}

bool starts_with_bytes(std::string_view s, std::string_view prefix) {
  return s.starts_with(prefix);
}

std::string clean_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      out.push_back('\n');
    } else if (c >= 0x20 || c == '\n' || c == '\t' || c == '\f') {
      if (c != 0x7f) out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Whether a code point belongs in a text file: not a control other than tab,
// line feed, carriage return and form feed, not private use, not a
// noncharacter. Binary data read as UTF-16 is full of these (its NUL bytes
// alone make C0 controls), real text next to never holds one.
bool text_code_point(char32_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r' || c == '\f';
  if (c >= 0x7F && c <= 0x9F) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;
  if (c >= 0xFDD0 && c <= 0xFDEF) return false;
  if ((c & 0xFFFE) == 0xFFFE) return false;
  return c < 0xF0000;  // planes 15 and 16 are private use
}

// `utf8` is what iconv made, so well formed.
bool holds_only_text(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + length > utf8.size()) return false;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    if (!text_code_point(c)) return false;
    i += length;
  }
  return true;
}

// UTF-16 after its byte-order mark, strictly: unpaired surrogates or
// anything that is not text make it binary data.
std::optional<std::string> convert_utf16(std::string_view bytes, const char* from) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  auto utf8 = convert(bytes, from);
  if (!utf8 || !holds_only_text(*utf8)) return std::nullopt;
  return utf8;
}

}  // namespace

std::optional<std::string> decode_text(std::string_view bytes) {
  if (starts_with_bytes(bytes, "\xFF\xFE")) {
    auto utf8 = convert_utf16(bytes.substr(2), "UTF-16LE");
    if (!utf8) return std::nullopt;
    return clean_controls(*utf8);
  }
  if (starts_with_bytes(bytes, "\xFE\xFF")) {
    auto utf8 = convert_utf16(bytes.substr(2), "UTF-16BE");
    if (!utf8) return std::nullopt;
    return clean_controls(*utf8);
  }
  std::optional<std::string> utf8;
  if (starts_with_bytes(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (!utf8) utf8 = convert(bytes, "UTF-8");
  if (!utf8) utf8 = convert(bytes, "WINDOWS-1252");
  if (!utf8) utf8 = convert(bytes, "ISO-8859-1");
  return clean_controls(utf8.value_or(std::string()));
}

void split_text_pages(std::string_view text, const PageSink& sink) {
  int number = 1;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = std::min(text.find('\f', start), text.size());
    std::string_view page = text.substr(start, end - start);
    if (!trim(page).empty()) {
      sink(ExtractedPage{number, std::string(page), false});
    }
    ++number;
    start = end + 1;
  }
}

}  // namespace keelory::server::docs
