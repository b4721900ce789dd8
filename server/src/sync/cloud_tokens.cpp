#include "sync/cloud_tokens.h"

namespace keelory::server::sync {

void CloudTokens::remember(const std::string& user_sub, const std::string& token,
                           std::int64_t expires_at) {
  std::lock_guard lock(mutex_);
  auto& entry = tokens_[user_sub];
  if (expires_at >= entry.expires_at) entry = {token, expires_at};
}

std::vector<CloudTokens::UserToken> CloudTokens::usable(std::int64_t now) const {
  std::lock_guard lock(mutex_);
  std::vector<UserToken> found;
  for (const auto& [user_sub, entry] : tokens_) {
    if (entry.expires_at > now + 60) found.push_back({user_sub, entry.token});
  }
  return found;
}

}  // namespace keelory::server::sync
