#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "auth/rsa_key.h"
#include "auth/token_verifier.h"

namespace keelory::server {

// The RSA keys of a key set document ({"keys": [JWK, ...]}); keys that are not
// RS256 signing keys are skipped. Throws std::invalid_argument when the text
// is not a key set.
std::map<std::string, RsaKey> parse_key_set(const std::string& text);

// The published key set of an outside issuer (a hosted Amazon Cognito pool,
// or the sign-in service of a cloud keelory-api). The last good copy is kept
// at `cache_file`, so tokens keep being checked while offline. The document
// is fetched again only for an unknown `kid`, at most once per 10 s. `url` is
// https, or http to this machine (a checked setting).
class RemoteKeySet {
 public:
  RemoteKeySet(std::string url, std::filesystem::path cache_file);

  std::optional<RsaKey> key_for(const std::string& kid);
  // Fetches the document when no key is known yet (at most once per 10 s),
  // so that the cache exists before the network goes away.
  void fetch_if_empty();

 private:
  void fetch_locked();
  std::string url_;
  std::filesystem::path cache_file_;
  std::mutex mutex_;
  std::map<std::string, RsaKey> keys_;
  std::optional<std::chrono::steady_clock::time_point> last_fetch_;
};

// Trust in the tokens of `issuer` for the app client `client_id`, checked
// against the key set published at <issuer>/.well-known/jwks.json and cached
// at `cache_file`. The key set is returned too, for fetch_if_empty().
struct RemoteIssuer {
  TrustedIssuer trust;
  std::shared_ptr<RemoteKeySet> keys;
};
RemoteIssuer remote_issuer(const std::string& issuer, const std::string& client_id,
                           const std::filesystem::path& cache_file);
// A cache file name in `keys_dir` for the key set of `issuer`.
std::filesystem::path key_set_cache_file(const std::filesystem::path& keys_dir,
                                         const std::string& issuer);

// "https://cognito-idp.<region>.amazonaws.com/<pool id>" for "<region>_<id>".
std::string cognito_issuer(const std::string& pool_id);

}  // namespace keelory::server
