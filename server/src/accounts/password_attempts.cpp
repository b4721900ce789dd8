#include "accounts/password_attempts.h"

#include <algorithm>

namespace keelory::server {

bool PasswordAttempts::locked(const std::string& user_id, const std::string& client) const {
  std::lock_guard lock(mutex_);
  const auto found = records_.find({user_id, client});
  return found != records_.end() && now_() < found->second.locked_until;
}

void PasswordAttempts::failed(const std::string& user_id, const std::string& client) {
  std::lock_guard lock(mutex_);
  const auto now = now_();
  auto found = records_.find({user_id, client});
  if (found == records_.end()) {
    if (records_.size() >= limits_.tracked) forget_quiet(now);
    found = records_.emplace(Key{user_id, client}, Record{}).first;
  }
  Record& record = found->second;
  if (record.failures > 0 && now - record.last_failure >= limits_.forget_after) record = Record{};
  ++record.failures;
  record.last_failure = now;
  const int over = record.failures - limits_.free_failures;
  if (over > 0) {
    // 1 s, 2 s, 4 s ... without overflowing the shift.
    const auto duration = over > 20
                              ? limits_.longest_lock
                              : std::min<std::chrono::seconds>(
                                    limits_.first_lock * (1 << (over - 1)), limits_.longest_lock);
    record.locked_until = now + duration;
  }
}

void PasswordAttempts::succeeded(const std::string& user_id, const std::string& client) {
  std::lock_guard lock(mutex_);
  records_.erase({user_id, client});
}

void PasswordAttempts::forget_quiet(Clock::time_point now) {
  std::erase_if(records_, [&](const auto& entry) {
    return now - entry.second.last_failure >= limits_.forget_after &&
           now >= entry.second.locked_until;
  });
  // Still full: the quietest unlocked name goes, a locked one only when
  // every name is locked.
  while (records_.size() >= limits_.tracked) {
    const auto rank = [now](const auto& entry) {
      return std::make_pair(now < entry.second.locked_until, entry.second.last_failure);
    };
    const auto quietest =
        std::min_element(records_.begin(), records_.end(),
                         [&rank](const auto& a, const auto& b) { return rank(a) < rank(b); });
    records_.erase(quietest);
  }
}

}  // namespace keelory::server
