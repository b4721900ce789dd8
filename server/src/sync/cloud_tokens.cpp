/*
 * Keeps one token per user in a map guarded by the mutex. Renewal goes through the callbacks given
 * to set_renewal, which are copied under the lock and called outside it.
 */
#include "sync/cloud_tokens.h"

#include <algorithm>

namespace keelory::server::sync {
namespace {

// Tokens that expire within this many seconds count as expired.
constexpr std::int64_t kMarginSeconds = 60;

}  // namespace

void CloudTokens::remember(const std::string& user_sub, const std::string& token,
                           std::int64_t expires_at) {
  std::lock_guard lock(mutex_);
  auto& entry = tokens_[user_sub];
  // A token expiring earlier than the one kept is ignored. A new entry starts at 0, so any token
  // expiring at 0 or later is taken.
  if (expires_at >= entry.expires_at) entry = {token, expires_at};
}

void CloudTokens::forget(const std::string& user_sub, const std::string& token) {
  std::lock_guard lock(mutex_);
  const auto found = tokens_.find(user_sub);
  // Only the refused token is dropped; a newer one remembered by another request meanwhile stays.
  if (found != tokens_.end() && found->second.token == token) tokens_.erase(found);
}

void CloudTokens::set_renewal(Renewal renewal) {
  std::lock_guard lock(mutex_);
  renewal_ = std::move(renewal);
}

std::vector<CloudTokens::UserToken> CloudTokens::usable(std::int64_t now) const {
  std::lock_guard lock(mutex_);
  std::vector<UserToken> found;
  for (const auto& [user_sub, entry] : tokens_) {
    // Example: at now 1000, a token expiring at 1060 is left out and one expiring at 1061 is kept.
    if (entry.expires_at > now + kMarginSeconds) found.push_back({user_sub, entry.token});
  }
  return found;
}

std::vector<std::string> CloudTokens::users(std::int64_t now) const {
  std::vector<std::string> subs;
  for (const auto& user : usable(now)) subs.push_back(user.user_sub);
  std::function<std::vector<std::string>()> renewable;
  {
    std::lock_guard lock(mutex_);
    renewable = renewal_.users;
  }
  if (renewable) {
    for (auto& sub : renewable()) {
      // A user with both a usable token and a renewal is listed once.
      if (std::find(subs.begin(), subs.end(), sub) == subs.end()) subs.push_back(std::move(sub));
    }
  }
  return subs;
}

std::optional<std::string> CloudTokens::token_for(const std::string& user_sub, std::int64_t now) {
  std::function<std::optional<Renewed>(const std::string&)> renew;
  {
    std::lock_guard lock(mutex_);
    const auto found = tokens_.find(user_sub);
    if (found != tokens_.end() && found->second.expires_at > now + kMarginSeconds) {
      return found->second.token;
    }
    renew = renewal_.renew;
  }
  if (!renew) return std::nullopt;
  // Outside the lock: it asks the cloud.
  const auto renewed = renew(user_sub);
  // A renewed token must also clear the one-minute margin.
  if (!renewed || renewed->expires_at <= now + kMarginSeconds) return std::nullopt;
  // remember keeps a later-expiring token stored meanwhile, but this call still returns the
  // renewed one.
  remember(user_sub, renewed->token, renewed->expires_at);
  return renewed->token;
}

}  // namespace keelory::server::sync
