/*
 * Maps a webview request path to an entry of the embedded asset table. It decodes percent escapes,
 * then tries the path and two page-style variants by binary search over the sorted table. When
 * none of them matches, it falls back to the entry page.
 */
#include "asset_resolver.h"

#include <algorithm>

namespace keelory_ai_desktop_lib {

namespace {

constexpr std::string_view kEntryPage = "/index.html";

// -1 marks a character that is not a hex digit; percent_decode treats it as a malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // An escape needs two characters after the '%': a trailing "%4" fails, while "%41" decodes to
    // "A".
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // Decoded bytes are kept as they are, including '/' or NUL.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

const AssetEntry* find_asset(std::span<const AssetEntry> table, std::string_view key) {
  // lower_bound only works if the table is sorted in the same order as this comparison, which is
  // the byte order of string_view.
  const auto it =
      std::lower_bound(table.begin(), table.end(), key,
                       [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
  if (it == table.end() || it->key != key) return nullptr;
  return &*it;
}

const AssetEntry* resolve_asset(std::span<const AssetEntry> table, std::string_view request_path) {
  // A path whose escapes cannot be decoded names no entry; it still gets the
  // entry page below, like any other unknown path.
  std::string path = percent_decode(request_path).value_or(std::string(request_path));
  // Only one trailing slash is removed: "/docs/" becomes "/docs", and "/" becomes empty, which
  // then means the entry page.
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = kEntryPage;

  // For "/docs" the tries are "/docs", "/docs.html" and then "/docs/index.html", each an exact
  // lookup.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
    if (const AssetEntry* entry = find_asset(table, candidate)) return entry;
  }
  return find_asset(table, kEntryPage);
}

}  // namespace keelory_ai_desktop_lib
