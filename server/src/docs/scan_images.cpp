#include "docs/scan_images.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace keelory::server::docs {
namespace {

// Reads "/Key 123" in an object's dictionary; an indirect value (12 0 R) or
// a missing key is 0.
int number_after(std::string_view dict, std::string_view key) {
  for (std::size_t at = dict.find(key); at != std::string_view::npos; at = dict.find(key, at + 1)) {
    std::size_t i = at + key.size();
    // "/Width" must not match "/WidthX".
    if (i < dict.size() && std::isalnum(static_cast<unsigned char>(dict[i]))) continue;
    while (i < dict.size() && std::isspace(static_cast<unsigned char>(dict[i]))) ++i;
    long value = 0;
    std::size_t digits = 0;
    while (i < dict.size() && std::isdigit(static_cast<unsigned char>(dict[i])) && digits < 7) {
      value = value * 10 + (dict[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0) return 0;
    std::size_t j = i;
    while (j < dict.size() && std::isspace(static_cast<unsigned char>(dict[j]))) ++j;
    // "12 0 R": an indirect reference, not the number itself.
    if (j < dict.size() && std::isdigit(static_cast<unsigned char>(dict[j]))) {
      std::size_t k = j;
      while (k < dict.size() && std::isdigit(static_cast<unsigned char>(dict[k]))) ++k;
      while (k < dict.size() && std::isspace(static_cast<unsigned char>(dict[k]))) ++k;
      if (k < dict.size() && dict[k] == 'R') return 0;
    }
    return static_cast<int>(value);
  }
  return 0;
}

void collect(std::string_view chunk, std::vector<ImageSize>& sizes) {
  for (std::size_t at = chunk.find("/Image"); at != std::string_view::npos;
       at = chunk.find("/Image", at + 1)) {
    // The dictionary around it: from its object's start to its stream.
    const std::size_t begin = chunk.rfind(" obj", at);
    const std::size_t end = chunk.find("stream", at);
    if (begin == std::string_view::npos || end == std::string_view::npos || at - begin > 2048 ||
        end - at > 2048) {
      continue;
    }
    const std::string_view dict = chunk.substr(begin, end - begin);
    if (dict.find("/Subtype") == std::string_view::npos) continue;
    const ImageSize size{number_after(dict, "/Width"), number_after(dict, "/Height")};
    if (size.width >= 16 && size.height >= 16) sizes.push_back(size);
  }
}

}  // namespace

std::vector<ImageSize> image_sizes_in(const std::filesystem::path& pdf) {
  std::vector<ImageSize> sizes;
  std::ifstream in(pdf, std::ios::binary);
  // Read in pieces that overlap by more than a dictionary, so one cut in two
  // is whole in the next piece; a size seen twice that way is kept twice,
  // which only weighs it more.
  constexpr std::size_t kPiece = 4u << 20;
  constexpr std::size_t kOverlap = 4096;
  std::string buffer;
  std::string piece(kPiece, '\0');
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(kPiece));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    buffer.append(piece.data(), got);
    collect(buffer, sizes);
    if (buffer.size() > kOverlap) buffer.erase(0, buffer.size() - kOverlap);
  }
  return sizes;
}

int native_dpi(const std::vector<ImageSize>& images, double width_points, double height_points,
               int fallback) {
  if (width_points <= 0 || height_points <= 0) return fallback;
  const double page_ratio = width_points / height_points;
  std::map<std::pair<int, int>, int> counts;
  for (const ImageSize& image : images) {
    const double ratio = static_cast<double>(image.width) / image.height;
    if (std::abs(ratio - page_ratio) <= 0.02 * page_ratio) ++counts[{image.width, image.height}];
  }
  if (counts.empty()) return fallback;
  const auto best =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second || (a.second == b.second && a.first.first < b.first.first);
      });
  const double dpi = best->first.first * 72.0 / width_points;
  // Below 150 the letters are too small to read even drawn larger; above 600
  // the image costs time and memory for nothing.
  return static_cast<int>(std::lround(std::clamp(dpi, 150.0, 600.0)));
}

}  // namespace keelory::server::docs
