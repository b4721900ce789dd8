#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace keelory_ai_desktop_lib {

// One file of the web UI's build output, compressed with Brotli.
struct AssetEntry {
  std::string_view key;  // path under the build folder: leading "/", forward slashes
  std::span<const std::uint8_t> compressed;
  std::size_t size;  // uncompressed size in bytes
};

// The asset table and script digests compiled into the host. The table is
// sorted by key (byte order); the digests ('sha256-…' sources of every .js
// entry) by key without regard to case.
struct EmbeddedAssets {
  std::span<const AssetEntry> table;
  std::span<const std::string_view> script_digests;
};

const EmbeddedAssets& embedded_assets();

}  // namespace keelory_ai_desktop_lib
