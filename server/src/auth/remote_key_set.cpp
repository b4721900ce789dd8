/*
 * Keeps a local copy of an outside issuer's RSA signing keys, loaded at start from a cache file
 * and refreshed over HTTP. parse_key_set turns a key set document into a map from kid to RsaKey.
 * RemoteKeySet holds that map under a mutex, and fetch_locked downloads, parses and, on success,
 * replaces the map and rewrites the cache. key_for refetches only for an unknown kid, with a
 * 10-second floor between attempts that it shares with fetch_if_empty. remote_issuer wires a key
 * set into a TrustedIssuer through a lambda.
 */
#include "auth/remote_key_set.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "auth/crypto.h"
#include "auth/outbound_http.h"
#include "core/atomic_file.h"
#include "core/server_log.h"

namespace keelory::server {
namespace {

constexpr auto kMinimumRefetchInterval = std::chrono::seconds(10);
constexpr std::size_t kMaxDocumentBytes = 256 * 1024;

// Any failure to get a 200 answer, including a timeout or an answer over 256 KiB, becomes nullopt,
// so the caller keeps the keys it already has.
std::optional<std::string> download(const std::string& url) {
  try {
    OutboundRequest request;
    request.url = url;
    request.total_seconds = 10;
    request.max_bytes = kMaxDocumentBytes;
    auto answer = send_request(request);
    if (answer.status != 200) return std::nullopt;
    return std::move(answer.body);
  } catch (const NoAnswer&) {
    return std::nullopt;
  }
}

}  // namespace

std::map<std::string, RsaKey> parse_key_set(const std::string& text) {
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object() || !document.contains("keys") || !document["keys"].is_array()) {
    throw std::invalid_argument("not a key set document");
  }
  std::map<std::string, RsaKey> keys;
  for (const auto& jwk : document["keys"]) {
    // Entries that are not RSA, or that lack string kid, n and e, are skipped rather than failing
    // the whole set.
    if (!jwk.is_object() || jwk.value("kty", "") != "RSA" || !jwk.contains("kid") ||
        !jwk["kid"].is_string() || !jwk.contains("n") || !jwk["n"].is_string() ||
        !jwk.contains("e") || !jwk["e"].is_string()) {
      continue;
    }
    // alg and use are optional, but when present they must name RS256 and signing.
    if (jwk.contains("alg") && jwk["alg"] != "RS256") continue;
    if (jwk.contains("use") && jwk["use"] != "sig") continue;
    try {
      // emplace keeps the first key when two entries share a kid. Only std::invalid_argument from
      // from_jwk is caught here; any other exception leaves parse_key_set.
      keys.emplace(jwk["kid"].get<std::string>(),
                   RsaKey::from_jwk(jwk["n"].get<std::string>(), jwk["e"].get<std::string>()));
    } catch (const std::invalid_argument&) {
      // A malformed key is skipped; the others still count.
    }
  }
  return keys;
}

std::string cognito_issuer(const std::string& pool_id) {
  const auto underscore = pool_id.find('_');
  const std::string region = pool_id.substr(0, underscore);
  return "https://cognito-idp." + region + ".amazonaws.com/" + pool_id;
}

RemoteKeySet::RemoteKeySet(std::string url, std::filesystem::path cache_file)
    : url_(std::move(url)), cache_file_(std::move(cache_file)) {
  try {
    // A missing or unreadable cache leaves the set empty, so the first lookup fetches.
    if (std::filesystem::exists(cache_file_)) keys_ = parse_key_set(read_whole_file(cache_file_));
  } catch (const std::exception& error) {
    log_line(std::string("ignoring the cached key set: ") + error.what());
  }
}

std::optional<RsaKey> RemoteKeySet::key_for(const std::string& kid) {
  // The lock is held across the download, so other lookups wait for it rather than starting a
  // second fetch.
  std::lock_guard lock(mutex_);
  if (auto found = keys_.find(kid); found != keys_.end()) return found->second;
  const auto now = std::chrono::steady_clock::now();
  if (!last_fetch_ || now - *last_fetch_ >= kMinimumRefetchInterval) {
    // The time is recorded before fetching, so a failed attempt also starts the wait. An unknown
    // kid at t=0 s fetches; another unknown kid at t=4 s returns nullopt with no request; one at
    // t=10 s fetches again.
    last_fetch_ = now;
    fetch_locked();
  }
  if (auto found = keys_.find(kid); found != keys_.end()) return found->second;
  return std::nullopt;
}

void RemoteKeySet::fetch_if_empty() {
  std::lock_guard lock(mutex_);
  if (!keys_.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  if (last_fetch_ && now - *last_fetch_ < kMinimumRefetchInterval) return;
  last_fetch_ = now;
  fetch_locked();
}

RemoteIssuer remote_issuer(const std::string& issuer, const std::string& client_id,
                           const std::filesystem::path& cache_file) {
  auto keys = std::make_shared<RemoteKeySet>(issuer + "/.well-known/jwks.json", cache_file);
  TrustedIssuer trust{issuer, client_id,
                      [keys](const std::string& kid) { return keys->key_for(kid); }, nullptr};
  return {std::move(trust), std::move(keys)};
}

std::filesystem::path key_set_cache_file(const std::filesystem::path& keys_dir,
                                         const std::string& issuer) {
  // The file name comes from a hash, so no character of the issuer URL reaches the path; 24 hex
  // digits are the first 12 bytes of the SHA-256.
  const std::string digest = hex_encode(sha256(to_bytes(issuer)));
  return keys_dir / ("jwks-" + digest.substr(0, 24) + ".json");
}

void RemoteKeySet::fetch_locked() {
  const auto body = download(url_);
  if (!body) {
    log_line("cannot fetch the key set of " + url_ + "; using the cached one");
    return;
  }
  try {
    auto keys = parse_key_set(*body);
    // A document with no usable keys leaves the current keys and the cache file untouched.
    if (keys.empty()) return;
    // The in-memory keys change before the cache is written, so if the write fails, the new keys
    // are still used and only the log records it.
    keys_ = std::move(keys);
    std::filesystem::create_directories(cache_file_.parent_path());
    write_file_atomically(cache_file_, *body, 0600);
  } catch (const std::exception& error) {
    log_line(std::string("the identity pool's key set was not usable: ") + error.what());
  }
}

}  // namespace keelory::server
