#include "docs/plain_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <optional>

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

}  // namespace

std::string decode_text(std::string_view bytes) {
  std::optional<std::string> utf8;
  if (starts_with_bytes(bytes, "\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
  } else if (starts_with_bytes(bytes, "\xFF\xFE")) {
    utf8 = convert(bytes.substr(2), "UTF-16LE");
  } else if (starts_with_bytes(bytes, "\xFE\xFF")) {
    utf8 = convert(bytes.substr(2), "UTF-16BE");
  }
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
    if (page.find_first_not_of(" \t\n") != std::string_view::npos) {
      sink(ExtractedPage{number, std::string(page), false});
    }
    ++number;
    start = end + 1;
  }
}

}  // namespace keelory::server::docs
