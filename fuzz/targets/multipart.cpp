// The multipart/form-data parser on any body: parts or a refusal, and every
// part it gives lies within the body.
#include "http/multipart.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first line is the Content-Type header's value, the rest the body.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line_end = input.find('\n');
  const std::string_view content_type = input.substr(0, line_end);
  const std::string_view body =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  const auto boundary = keelory::server::multipart_boundary(content_type);
  if (!boundary || boundary->empty()) return 0;
  const auto parts = keelory::server::parse_multipart(body, *boundary, 8);
  if (!parts) return 0;
  if (parts->size() > 8) std::abort();
  std::size_t total = 0;
  for (const auto& part : *parts) total += part.content.size();
  if (total > body.size()) std::abort();
  return 0;
}
