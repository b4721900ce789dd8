// The host's asset path resolver: any request path answers an entry of the
// table (never a file outside it), and percent-decoding never reads past its
// input.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assets/asset_resolver.h"

namespace {

using keelory_ai_desktop_lib::AssetEntry;

// Sorted by key, as the packer writes it.
constexpr std::array<AssetEntry, 5> kTable = {{
    {"/assets/app.js", {}, 0},
    {"/docs/index.html", {}, 0},
    {"/help.html", {}, 0},
    {"/index.html", {}, 0},
    {"/logo.svg", {}, 0},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  keelory_ai_desktop_lib::percent_decode(path);
  const AssetEntry* entry = keelory_ai_desktop_lib::resolve_asset(kTable, path);
  if (entry == nullptr || entry < kTable.data() || entry >= kTable.data() + kTable.size()) {
    std::abort();
  }
  return 0;
}
