#pragma once

#include <chrono>
#include <functional>

#include "accounts/pending_challenges.h"
#include "store/data_folder.h"

namespace keelory::server {

// Pending challenges in the database (table signin_challenges), for servers
// that run as several instances on one database: a challenge made by one
// instance is answered at whichever instance the answer reaches. The same
// bounds and lifetime as PendingChallenges (instances adding at the same
// moment may pass a bound by one until the next challenge trims it). Times
// are the wall clock's (the instances' steady clocks differ), in
// milliseconds.
class SharedChallenges final : public ChallengeStore {
 public:
  using Clock = std::chrono::system_clock;
  using Now = std::function<Clock::time_point()>;

  explicit SharedChallenges(DataFolder& folder, ChallengeLimits limits = {}, Now now = &Clock::now)
      : folder_(folder), limits_(limits), now_(std::move(now)) {}

  void add(const std::string& secret_block, const std::string& client,
           PendingChallenge challenge) override;
  std::optional<PendingChallenge> take(const std::string& secret_block) override;
  std::size_t size() const override;

 private:
  std::int64_t now_ms() const;

  DataFolder& folder_;
  ChallengeLimits limits_;
  Now now_;
};

}  // namespace keelory::server
