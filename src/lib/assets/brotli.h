#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace keelory_ai_desktop_lib {

// Decompresses a Brotli stream whose decoded size is known; none when the
// stream is corrupt or decodes to another size.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed,
                                                           std::size_t decoded_size);

}  // namespace keelory_ai_desktop_lib
