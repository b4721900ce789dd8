#pragma once

#include <chrono>
#include <functional>

#include "accounts/password_attempts.h"
#include "store/data_folder.h"

namespace keelory::server {

// Failed password answers counted in the database, for servers that run as
// several instances on one database: per name and client in
// signin_failures, per name in signin_name_failures. The same free
// failures, doubling locks, quiet spell and bound as PasswordAttempts; a
// failure is counted in one transaction, so that failures reaching several
// instances at once all count. Times are the wall clock's, in milliseconds.
class SharedAttempts final : public AttemptStore {
 public:
  using Clock = std::chrono::system_clock;
  using Now = std::function<Clock::time_point()>;

  explicit SharedAttempts(DataFolder& folder, AttemptLimits limits = {}, Now now = &Clock::now)
      : folder_(folder), limits_(limits), now_(std::move(now)) {}

  bool locked(const std::string& user_id, const std::string& client) const override;
  void failed(const std::string& user_id, const std::string& client) override;
  void succeeded(const std::string& user_id, const std::string& client) override;

 private:
  std::int64_t now_ms() const;

  DataFolder& folder_;
  AttemptLimits limits_;
  Now now_;
};

}  // namespace keelory::server
