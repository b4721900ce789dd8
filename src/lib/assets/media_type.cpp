/*
 * Maps a file name to a media type by the extension of its last path segment, using a fixed table
 * and falling back to a generic binary type for any extension the table lacks.
 */
#include "media_type.h"

#include <array>
#include <utility>

namespace keelory_ai_desktop_lib {

std::string_view media_type_for(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
  }};
  // The base name is taken first so that a dot in a folder name, as in "a.b/readme", is never read
  // as an extension.
  const auto slash = file_name.rfind('/');
  const std::string_view base =
      slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // The extension runs from the last dot and keeps it, so "assets/app.min.js" gives ".js" and then
  // "text/javascript". Matching is case-sensitive, so ".PNG" falls through, and a name ending in
  // "." matches nothing.
  const std::string_view extension = base.substr(dot);
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace keelory_ai_desktop_lib
