#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "asset_table.h"

namespace keelory_ai_desktop_lib {

// Decodes %XX escapes; none when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

// The entry that answers a request path: the decoded path without one trailing
// "/" (empty means the entry page), else that path + ".html", + "/index.html",
// and finally "/index.html". Only ever returns an entry of the table; null only
// when the table has no entry page. Never touches the file system.
const AssetEntry* resolve_asset(std::span<const AssetEntry> table, std::string_view request_path);

// Exact lookup in a table sorted by key.
const AssetEntry* find_asset(std::span<const AssetEntry> table, std::string_view key);

}  // namespace keelory_ai_desktop_lib
