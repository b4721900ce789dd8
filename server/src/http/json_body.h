#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace keelory::server {

// Limits on any JSON text a client sends. Writing a value back out
// (dump) recurses once per level, so the depth bound is what keeps a hostile
// body from overflowing the stack long after it was parsed.
inline constexpr std::size_t kMaxJsonBodyBytes = 1024 * 1024;
inline constexpr std::size_t kMaxJsonDepth = 32;

// Parses a client's JSON body. Throws HttpError 413 when it is longer than
// kMaxJsonBodyBytes, and 400 when it nests arrays and objects deeper than
// kMaxJsonDepth or does not parse ("Malformed JSON body"). The depth is
// checked before anything is built.
nlohmann::json parse_json_body(std::string_view text);

}  // namespace keelory::server
