#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace keelory::server::sync {

// The latest cloud-issued token of each user, kept in memory only (never
// written anywhere) until it expires, so that the background sync can act
// for a user the way their own requests do. Seen in requests, or renewed
// from the cloud refresh token the sign-in service keeps for users who
// signed in to the cloud on this computer (see Renewal), so that the sync
// also starts by itself after a long spell offline with no window open.
class CloudTokens {
 public:
  void remember(const std::string& user_sub, const std::string& token, std::int64_t expires_at);

  struct Renewed {
    std::string token;
    std::int64_t expires_at = 0;
  };
  struct Renewal {
    // The users a token can be renewed for.
    std::function<std::vector<std::string>()> users;
    // A fresh token from the cloud; nullopt when it gives none now.
    std::function<std::optional<Renewed>(const std::string& user_sub)> renew;
  };
  void set_renewal(Renewal renewal);
  // Drops `token` when it is still the one kept for the user (the cloud
  // refused it), so that the next token_for renews.
  void forget(const std::string& user_sub, const std::string& token);

  struct UserToken {
    std::string user_sub;
    std::string token;
  };
  // Tokens valid for at least another minute at `now` (seconds since the epoch).
  std::vector<UserToken> usable(std::int64_t now) const;
  // Users with a usable token or one that can be renewed.
  std::vector<std::string> users(std::int64_t now) const;
  // The user's usable token, else a renewed one (then remembered); asks the
  // cloud, so call it once the cloud answers.
  std::optional<std::string> token_for(const std::string& user_sub, std::int64_t now);

 private:
  struct Entry {
    std::string token;
    std::int64_t expires_at = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry> tokens_;
  Renewal renewal_;
};

}  // namespace keelory::server::sync
