#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "auth/rsa_key.h"

namespace keelory::server {

// An RS256 JWT: header {"alg":"RS256","typ":"JWT","kid":key.key_id()}.
std::string sign_jwt(const nlohmann::json& claims, const RsaKey& key);

// A token split and decoded, not yet verified.
struct ParsedJwt {
  nlohmann::json header;
  nlohmann::json claims;
  std::string signed_part;  // "<header>.<payload>" as received
  Bytes signature;
};

// Exactly three base64url parts, header and payload JSON objects; nullopt
// otherwise. Says nothing about the signature.
std::optional<ParsedJwt> parse_jwt(std::string_view token);

}  // namespace keelory::server
