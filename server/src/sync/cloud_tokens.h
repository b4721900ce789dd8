#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace keelory::server::sync {

// The latest cloud-issued token each user signed in with, kept in memory
// only (never written anywhere) until it expires, so that the background
// sync can act for a user the way their own requests do.
class CloudTokens {
 public:
  void remember(const std::string& user_sub, const std::string& token, std::int64_t expires_at);

  struct UserToken {
    std::string user_sub;
    std::string token;
  };
  // Tokens valid for at least another minute at `now` (seconds since the epoch).
  std::vector<UserToken> usable(std::int64_t now) const;

 private:
  struct Entry {
    std::string token;
    std::int64_t expires_at = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> tokens_;
};

}  // namespace keelory::server::sync
