/*
 * Builds and splits RS256 JSON Web Tokens. sign_jwt base64url-encodes a header carrying the key's
 * kid and the claims, then appends the RSA signature over those two parts. parse_jwt only decodes
 * a token into its parts, leaving the signature check to the caller.
 */
#include "auth/jwt.h"

namespace keelory::server {

std::string sign_jwt(const nlohmann::json& claims, const RsaKey& key) {
  const nlohmann::json header = {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", key.key_id()}};
  const std::string signed_part =
      base64url_encode(to_bytes(header.dump())) + "." + base64url_encode(to_bytes(claims.dump()));
  return signed_part + "." + base64url_encode(key.sign_sha256(signed_part));
}

std::optional<ParsedJwt> parse_jwt(std::string_view token) {
  // Tokens over 16 KiB are refused before any decoding.
  if (token.size() > 16 * 1024) return std::nullopt;
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = token.find('.', first + 1);
  // A third dot makes the token malformed, so only exactly three parts pass.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  Bytes header;
  Bytes claims;
  ParsedJwt parsed;
  if (!base64url_decode(token.substr(0, first), header) ||
      !base64url_decode(token.substr(first + 1, second - first - 1), claims) ||
      !base64url_decode(token.substr(second + 1), parsed.signature)) {
    return std::nullopt;
  }
  // Parsing without exceptions yields a discarded value on bad JSON, which the object check below
  // rejects.
  parsed.header = nlohmann::json::parse(header.begin(), header.end(), nullptr, false);
  parsed.claims = nlohmann::json::parse(claims.begin(), claims.end(), nullptr, false);
  if (!parsed.header.is_object() || !parsed.claims.is_object()) return std::nullopt;
  // Keeps the received text rather than re-serialized JSON, since the signature covers exactly
  // those bytes.
  parsed.signed_part = std::string(token.substr(0, second));
  return parsed;
}

}  // namespace keelory::server
