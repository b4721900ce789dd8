#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "auth/rsa_key.h"

namespace keelory::server {

// Finds the public key for a `kid` of one issuer (nullopt: unknown kid).
using KeyLookup = std::function<std::optional<RsaKey>(const std::string& kid)>;

// One issuer whose tokens we accept.
struct TrustedIssuer {
  std::string issuer;     // exact `iss`
  std::string client_id;  // `aud` of id tokens, `client_id` of access tokens
  KeyLookup keys;
  // Extra check after signature and claims (e.g. the session is not signed
  // out); returns a refusal reason, or nullopt when the token stands.
  std::function<std::optional<std::string>(const nlohmann::json& claims)> still_valid;
};

struct VerifiedToken {
  std::string sub;
  std::string token_use;  // "id" or "access"
  nlohmann::json claims;
};

enum class TokenUse { any, access_only };

// Checks tokens as the well-known verifiers do: structure, RS256 signature
// with the key the `kid` selects (never `none` or HMAC), then `iss`,
// `token_use`, the app client, `exp` and `nbf` (no grace period).
//
// A client sends the same token with every request until it renews it, so a
// token whose signature checked out is remembered for a minute: its claims
// are checked again each time (expiry, the session), its signature is not.
class TokenVerifier {
 public:
  void trust(TrustedIssuer issuer) { issuers_.push_back(std::move(issuer)); }

  // The verified token, or the reason for refusing it (safe to show).
  struct Outcome {
    std::optional<VerifiedToken> token;
    std::string refusal;
  };
  Outcome verify(std::string_view token, TokenUse use = TokenUse::any, std::int64_t now = -1) const;

 private:
  struct CheckedSignature {
    nlohmann::json claims;
    std::size_t issuer = 0;  // index into issuers_
    std::int64_t checked_at = 0;
  };
  static constexpr std::int64_t kRememberSeconds = 60;
  static constexpr std::size_t kRememberedTokens = 256;

  std::vector<TrustedIssuer> issuers_;
  mutable std::mutex checked_mutex_;
  mutable std::unordered_map<std::string, CheckedSignature> checked_;
};

}  // namespace keelory::server
