#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "auth/bignum.h"
#include "auth/srp.h"

namespace keelory::server {

// The server's half of one SRP exchange, waiting for its answer.
struct PendingChallenge {
  std::string user_id;
  std::string sub;  // empty for an unknown user: the challenge can only fail
  BigNum A;
  srp::ServerEphemeral ephemeral;
  BigNum verifier;
  std::string session;
};

struct ChallengeLimits {
  std::chrono::seconds lifetime{180};
  std::size_t per_user = 4;
  std::size_t per_client = 32;
  std::size_t total = 4096;
};

// Challenges by their secret block, bounded per user name, per client
// address and in total. A new challenge never waits for room: it pushes out
// the oldest one of its user name, then of its client, then of all. So
// nobody can fill the table to keep others from starting a sign-in; a
// flood can at worst outrun an exchange in flight, which the client then
// starts again. Thread-safe.
//
// Kept in this process's memory (PendingChallenges) where one server answers
// every step of a sign-in, or in the database (SharedChallenges) where
// several instances share it, so that the answer may reach another instance
// than the challenge did.
class ChallengeStore {
 public:
  virtual ~ChallengeStore() = default;
  virtual void add(const std::string& secret_block, const std::string& client,
                   PendingChallenge challenge) = 0;
  // Takes the challenge out (each answers at most once); nullopt when there
  // is none or it has expired.
  virtual std::optional<PendingChallenge> take(const std::string& secret_block) = 0;
  virtual std::size_t size() const = 0;
};

class PendingChallenges final : public ChallengeStore {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  explicit PendingChallenges(ChallengeLimits limits = {}, Now now = &Clock::now)
      : limits_(limits), now_(std::move(now)) {}

  void add(const std::string& secret_block, const std::string& client,
           PendingChallenge challenge) override;
  std::optional<PendingChallenge> take(const std::string& secret_block) override;
  std::size_t size() const override;

 private:
  struct Entry {
    PendingChallenge challenge;
    std::string client;
    Clock::time_point created;
    std::uint64_t order;  // ties of `created` broken by arrival
  };
  using Table = std::map<std::string, Entry>;

  // Drops the oldest entry for which `matches` holds, if more than `limit` do.
  template <typename Match>
  void keep_at_most(std::size_t limit, Match matches);

  ChallengeLimits limits_;
  Now now_;
  mutable std::mutex mutex_;
  Table table_;
  std::uint64_t next_order_ = 0;
};

}  // namespace keelory::server
