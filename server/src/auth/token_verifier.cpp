/*
 * Verifies a JWT in two stages: a signature stage, skipped when the identical token string was
 * checked within the last kRememberSeconds, and a claims stage run on every call. The signature
 * stage stores the claims, the issuer's index and the check time in checked_ under checked_mutex_.
 * The claims stage reads only that stored or freshly parsed data, plus the issuer's still_valid
 * hook.
 */
#include "auth/token_verifier.h"

#include "auth/jwt.h"
#include "core/time_text.h"

namespace keelory::server {
namespace {

TokenVerifier::Outcome refuse(std::string reason) { return {std::nullopt, std::move(reason)}; }

std::string string_claim(const nlohmann::json& claims, const char* name) {
  const auto found = claims.find(name);
  // A missing or non-string claim reads as empty, so it never equals a nonempty expected value.
  return found != claims.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

TokenVerifier::Outcome TokenVerifier::verify(std::string_view token, TokenUse use,
                                             std::int64_t now) const {
  // Any negative value means the caller gave no time.
  if (now < 0) now = unix_now();
  nlohmann::json claims;
  const TrustedIssuer* trusted = nullptr;
  {
    const std::scoped_lock lock(checked_mutex_);
    const auto found = checked_.find(std::string(token));
    // For example, a token checked at 1000 is reused from 1000 to 1059 and verified again at 1060;
    // an entry stamped later than now is ignored.
    if (found != checked_.end() && now - found->second.checked_at < kRememberSeconds &&
        now >= found->second.checked_at) {
      claims = found->second.claims;
      trusted = &issuers_[found->second.issuer];
    }
  }
  if (trusted == nullptr) {
    const auto parsed = parse_jwt(token);
    if (!parsed) return refuse("The token is malformed");
    if (string_claim(parsed->header, "alg") != "RS256") {
      return refuse("The token's signing algorithm is not accepted");
    }
    const std::string issuer = string_claim(parsed->claims, "iss");
    std::size_t index = 0;
    // No break, so when several issuers share the same `iss` the last one wins.
    for (std::size_t i = 0; i < issuers_.size(); ++i) {
      if (issuers_[i].issuer == issuer) {
        trusted = &issuers_[i];
        index = i;
      }
    }
    if (trusted == nullptr) return refuse("The token's issuer is not trusted");
    const auto key = trusted->keys(string_claim(parsed->header, "kid"));
    if (!key) return refuse("The token was signed with an unknown key");
    if (!key->verify_sha256(parsed->signed_part, parsed->signature)) {
      return refuse("The token's signature is invalid");
    }
    claims = parsed->claims;
    const std::scoped_lock lock(checked_mutex_);
    // At 256 entries the whole cache is emptied rather than evicted one by one; only tokens whose
    // signature passed are ever stored.
    if (checked_.size() >= kRememberedTokens) checked_.clear();
    checked_[std::string(token)] = CheckedSignature{claims, index, now};
  }

  const std::string token_use = string_claim(claims, "token_use");
  if (token_use != "id" && token_use != "access") return refuse("The token's use is not accepted");
  if (use == TokenUse::access_only && token_use != "access") {
    return refuse("An access token is required");
  }
  const bool audience_ok = token_use == "id"
                               ? string_claim(claims, "aud") == trusted->client_id
                               : string_claim(claims, "client_id") == trusted->client_id;
  if (!audience_ok) return refuse("The token was issued to another application");
  const auto exp = claims.find("exp");
  if (exp == claims.end() || !exp->is_number()) return refuse("The token has no expiry");
  // An exp equal to now already counts as expired.
  if (exp->get<double>() <= static_cast<double>(now)) return refuse("The token has expired");
  const auto nbf = claims.find("nbf");
  // nbf is optional, but when present it must be a number.
  if (nbf != claims.end() && (!nbf->is_number() || nbf->get<double>() > static_cast<double>(now))) {
    return refuse("The token is not valid yet");
  }
  const std::string sub = string_claim(claims, "sub");
  if (sub.empty()) return refuse("The token names no user");
  // Runs on cached tokens too, so a session refused here is refused on the very next request.
  if (trusted->still_valid) {
    if (auto reason = trusted->still_valid(claims)) return refuse(*reason);
  }
  return {VerifiedToken{sub, token_use, claims}, {}};
}

}  // namespace keelory::server
