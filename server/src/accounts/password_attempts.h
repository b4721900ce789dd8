#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace keelory::server {

struct AttemptLimits {
  int free_failures = 5;               // per name and client, answered as usual
  int free_account_failures = 20;      // per name over all clients
  std::chrono::seconds first_lock{1};  // after the next failure; doubles with each one
  std::chrono::seconds longest_lock{300};
  std::chrono::seconds forget_after{900};  // of quiet: the count starts again
  std::size_t tracked = 10000;
};

// Failed password answers per user name and client address, as the hosted
// service counts them: a few are free, then each failure locks that name
// for that client for twice as long as the one before, up to
// `longest_lock`. Keyed by client too, so that a stranger elsewhere only
// locks himself out, and never for longer than `longest_lock` (also on this
// machine, where every client has the loopback address). Unknown user names
// are counted the same way, so a lock tells nothing about which names
// exist. Bounded: past `tracked` names the quietest unlocked ones are
// forgotten.
//
// Guesses spread over many addresses are counted for the name as well: past
// `free_account_failures` failures from anywhere, the name is locked for
// every client the same doubling way, up to the same `longest_lock`. The
// owner is kept out for at most that long, a guesser gets a few guesses per
// lock however many addresses he holds.
// Thread-safe.
//
// Counted in this process's memory (PasswordAttempts) where one server
// answers every sign-in, or in the database (SharedAttempts) where several
// instances share the count, so that spreading guesses over the instances
// gains nothing.
class AttemptStore {
 public:
  virtual ~AttemptStore() = default;
  // Whether an attempt for `user_id` from `client` must be refused now.
  virtual bool locked(const std::string& user_id, const std::string& client) const = 0;
  virtual void failed(const std::string& user_id, const std::string& client) = 0;
  virtual void succeeded(const std::string& user_id, const std::string& client) = 0;
};

// How long a name stays locked after its failure number `free_failures` +
// `over` (over >= 1): first_lock, doubling with each, at most longest_lock.
std::chrono::seconds lock_after(const AttemptLimits& limits, int over);

class PasswordAttempts final : public AttemptStore {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  explicit PasswordAttempts(AttemptLimits limits = {}, Now now = &Clock::now)
      : limits_(limits), now_(std::move(now)) {}

  bool locked(const std::string& user_id, const std::string& client) const override;
  void failed(const std::string& user_id, const std::string& client) override;
  void succeeded(const std::string& user_id, const std::string& client) override;

 private:
  struct Record {
    int failures = 0;
    Clock::time_point last_failure;
    Clock::time_point locked_until;
  };
  using Key = std::pair<std::string, std::string>;

  void count_failure(Record& record, Clock::time_point now, int free_failures) const;
  template <typename Map>
  Record& record_for(Map& records, const typename Map::key_type& key, Clock::time_point now);
  template <typename Map>
  void forget_quiet(Map& records, Clock::time_point now);

  AttemptLimits limits_;
  Now now_;
  mutable std::mutex mutex_;
  std::map<Key, Record> records_;           // per name and client
  std::map<std::string, Record> accounts_;  // per name
};

}  // namespace keelory::server
