/*
 * Counts failed password answers in memory in two maps under one mutex, one keyed by name and
 * client, one by name alone. failed() updates both records: record_for makes room when a map is
 * full, and count_failure resets a record after a quiet spell and sets its lock once the free
 * failures are spent. locked() refuses while either lock lasts, and succeeded() erases both
 * records.
 */
#include "accounts/password_attempts.h"

#include <algorithm>

namespace keelory::server {

// With the defaults, over 1 gives 1 s, over 4 gives 8 s and over 9 gives 256 s; from over 10 on,
// the 300 s cap wins, and past 20 the cap is returned before any shift.
std::chrono::seconds lock_after(const AttemptLimits& limits, int over) {
  // 1 s, 2 s, 4 s ... without overflowing the shift.
  if (over > 20) return limits.longest_lock;
  return std::min<std::chrono::seconds>(limits.first_lock * (1 << (over - 1)), limits.longest_lock);
}

bool PasswordAttempts::locked(const std::string& user_id, const std::string& client) const {
  std::lock_guard lock(mutex_);
  const auto now = now_();
  const auto found = records_.find({user_id, client});
  // Either lock is enough, the per-client one or the name-wide one.
  if (found != records_.end() && now < found->second.locked_until) return true;
  const auto account = accounts_.find(user_id);
  return account != accounts_.end() && now < account->second.locked_until;
}

void PasswordAttempts::failed(const std::string& user_id, const std::string& client) {
  std::lock_guard lock(mutex_);
  const auto now = now_();
  count_failure(record_for(records_, Key{user_id, client}, now), now, limits_.free_failures);
  count_failure(record_for(accounts_, user_id, now), now, limits_.free_account_failures);
}

void PasswordAttempts::succeeded(const std::string& user_id, const std::string& client) {
  std::lock_guard lock(mutex_);
  records_.erase({user_id, client});
  accounts_.erase(user_id);
}

void PasswordAttempts::count_failure(Record& record, Clock::time_point now,
                                     int free_failures) const {
  // Record{} clears the lock as well, so a failure after 900 s of quiet counts as failure one
  // again.
  if (record.failures > 0 && now - record.last_failure >= limits_.forget_after) record = Record{};
  ++record.failures;
  record.last_failure = now;
  const int over = record.failures - free_failures;
  if (over > 0) record.locked_until = now + lock_after(limits_, over);
}

template <typename Map>
PasswordAttempts::Record& PasswordAttempts::record_for(Map& records,
                                                       const typename Map::key_type& key,
                                                       Clock::time_point now) {
  auto found = records.find(key);
  if (found == records.end()) {
    // Room is made only for a new key; an existing record is updated in place.
    if (records.size() >= limits_.tracked) forget_quiet(records, now);
    found = records.emplace(key, Record{}).first;
  }
  return found->second;
}

template <typename Map>
void PasswordAttempts::forget_quiet(Map& records, Clock::time_point now) {
  std::erase_if(records, [&](const auto& entry) {
    return now - entry.second.last_failure >= limits_.forget_after &&
           now >= entry.second.locked_until;
  });
  // Still full: the quietest unlocked name goes, a locked one only when
  // every name is locked.
  while (records.size() >= limits_.tracked) {
    const auto rank = [now](const auto& entry) {
      // Unlocked entries (false) sort before locked ones, and ties go to the oldest last failure.
      return std::make_pair(now < entry.second.locked_until, entry.second.last_failure);
    };
    const auto quietest =
        std::min_element(records.begin(), records.end(),
                         [&rank](const auto& a, const auto& b) { return rank(a) < rank(b); });
    records.erase(quietest);
  }
}

}  // namespace keelory::server
