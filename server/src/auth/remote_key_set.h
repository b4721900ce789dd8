#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "auth/rsa_key.h"

namespace keelory::server {

// The RSA keys of a key set document ({"keys": [JWK, ...]}); keys that are not
// RS256 signing keys are skipped. Throws std::invalid_argument when the text
// is not a key set.
std::map<std::string, RsaKey> parse_key_set(const std::string& text);

// The published key set of a hosted Amazon Cognito pool. The last good copy
// is kept at `cache_file`, so tokens keep being checked while offline. The
// document is fetched again only for an unknown `kid`, at most once per 10 s.
class RemoteKeySet {
 public:
  RemoteKeySet(std::string url, std::filesystem::path cache_file);

  std::optional<RsaKey> key_for(const std::string& kid);

 private:
  void fetch_locked();
  std::string url_;
  std::filesystem::path cache_file_;
  std::mutex mutex_;
  std::map<std::string, RsaKey> keys_;
  std::optional<std::chrono::steady_clock::time_point> last_fetch_;
};

// "https://cognito-idp.<region>.amazonaws.com/<pool id>" for "<region>_<id>".
std::string cognito_issuer(const std::string& pool_id);

}  // namespace keelory::server
