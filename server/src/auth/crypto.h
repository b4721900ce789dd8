#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keelory::server {

using Bytes = std::vector<unsigned char>;

Bytes to_bytes(std::string_view text);
std::string to_string(const Bytes& bytes);

Bytes sha256(const Bytes& data);
Bytes hmac_sha256(const Bytes& key, const Bytes& data);
std::string hex_encode(const Bytes& bytes);  // lower case

// Standard base64 with padding.
std::string base64_encode(const Bytes& bytes);
// Standard base64; nullopt-like empty result with ok=false on bad input.
bool base64_decode(std::string_view text, Bytes& out);
// Base64url without padding, as in JWTs.
std::string base64url_encode(const Bytes& bytes);
// Strict base64url (no padding, no other characters).
bool base64url_decode(std::string_view text, Bytes& out);

// Compares in time that depends only on the lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace keelory::server
