/*
 * Holds pending SRP challenges in memory by secret block under one mutex. add drops expired
 * entries, inserts the new one with a rising order number, then trims per user name, per client
 * and in total. take removes an entry whatever its age but answers it only while it is fresh.
 */
#include "accounts/pending_challenges.h"

#include <iterator>

namespace keelory::server {

template <typename Match>
void PendingChallenges::keep_at_most(std::size_t limit, Match matches) {
  std::size_t count = 0;
  auto oldest = table_.end();
  for (auto it = table_.begin(); it != table_.end(); ++it) {
    if (!matches(it->second)) continue;
    ++count;
    // Uses the arrival order rather than the time, so equal creation times still pick one entry.
    if (oldest == table_.end() || it->second.order < oldest->second.order) oldest = it;
  }
  // Each add inserts at most one entry, so dropping a single one brings each count back within its
  // limit.
  if (count > limit) table_.erase(oldest);
}

void PendingChallenges::add(const std::string& secret_block, const std::string& client,
                            PendingChallenge challenge) {
  std::lock_guard lock(mutex_);
  const auto now = now_();
  std::erase_if(table_,
                [&](const auto& entry) { return now - entry.second.created >= limits_.lifetime; });
  const std::string user_id = challenge.user_id;
  table_.insert_or_assign(secret_block, Entry{std::move(challenge), client, now, next_order_++});
  keep_at_most(limits_.per_user,
               [&](const Entry& entry) { return entry.challenge.user_id == user_id; });
  keep_at_most(limits_.per_client, [&](const Entry& entry) { return entry.client == client; });
  keep_at_most(limits_.total, [](const Entry&) { return true; });
}

std::optional<PendingChallenge> PendingChallenges::take(const std::string& secret_block) {
  std::lock_guard lock(mutex_);
  const auto found = table_.find(secret_block);
  if (found == table_.end()) return std::nullopt;
  Entry entry = std::move(found->second);
  table_.erase(found);
  // The expired entry is already erased, so a stale block cannot be tried again.
  if (now_() - entry.created >= limits_.lifetime) return std::nullopt;
  return std::move(entry.challenge);
}

std::size_t PendingChallenges::size() const {
  std::lock_guard lock(mutex_);
  return table_.size();
}

}  // namespace keelory::server
