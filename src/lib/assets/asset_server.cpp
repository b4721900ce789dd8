/*
 * Answers UI asset requests. resolve_asset picks the entry, decompressed decodes its Brotli bytes
 * once and caches them, and HTML answers carry the current content policy with the embedded script
 * digests added. Two separate mutexes guard the cache and the policy, so a policy change never
 * waits on a decompression.
 */
#include "asset_server.h"

#include "asset_resolver.h"
#include "brotli.h"
#include "content_policy.h"
#include "media_type.h"

namespace keelory_ai_desktop_lib {

AssetServer::AssetServer(EmbeddedAssets assets, std::string content_policy)
    : assets_(assets), html_policy_(html_content_policy(content_policy, assets.script_digests)) {}

std::shared_ptr<const std::vector<std::uint8_t>> AssetServer::decompressed(
    const AssetEntry& entry) {
  // The lock is held through decompression, so two requests for the same entry decode it only
  // once.
  std::lock_guard lock(cache_mutex_);
  if (auto it = cache_.find(entry.key); it != cache_.end()) return it->second;
  auto bytes = brotli_decompress(entry.compressed, entry.size);
  // A failed decode is not cached, so the next request for that entry tries again.
  if (!bytes) return nullptr;
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  cache_.emplace(entry.key, shared);
  return shared;
}

void AssetServer::set_content_policy(std::string_view content_policy) {
  // The new policy is built outside the lock; only the swap is guarded.
  std::string policy = html_content_policy(content_policy, assets_.script_digests);
  std::lock_guard lock(policy_mutex_);
  html_policy_ = std::move(policy);
}

AssetResponse AssetServer::serve(std::string_view request_path) {
  AssetResponse response;
  const AssetEntry* entry = resolve_asset(assets_.table, request_path);
  if (entry == nullptr) {
    response.status = 404;
    response.media_type = "text/plain";
    // Error answers still carry an empty body rather than a null pointer, so callers can read the
    // body either way.
    response.body = std::make_shared<const std::vector<std::uint8_t>>();
    return response;
  }
  response.key = entry->key;
  response.body = decompressed(*entry);
  if (!response.body) {
    response.status = 500;
    response.media_type = "text/plain";
    response.body = std::make_shared<const std::vector<std::uint8_t>>();
    return response;
  }
  response.media_type = std::string(media_type_for(entry->key));
  if (response.media_type == "text/html") {
    std::lock_guard lock(policy_mutex_);
    // The policy is copied under the lock, so a concurrent set_content_policy cannot change it
    // mid-read.
    response.content_policy = html_policy_;
  }
  return response;
}

}  // namespace keelory_ai_desktop_lib
