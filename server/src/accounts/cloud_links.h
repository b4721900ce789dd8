#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/data_folder.h"

namespace keelory::server {

// What this computer keeps of a cloud account that signed in here, so that
// it can sign in, answer GetUser and sync without the cloud: the user's
// attributes as the cloud's GetUser gave them, and the cloud's refresh
// tokens of the sign-ins made here (one per sign-in, as each client holds
// its own; found again by their SHA-256). The password's verifier is in the
// account's own row. Everything goes with the account.
struct CloudLink {
  std::string sub;
  std::string username;
  nlohmann::json attributes;  // [{"Name": ..., "Value": ...}, ...]
};

struct KeptRefreshToken {
  std::string sub;
  std::string refresh_token;
  // The session that local tokens made from this refresh token name, so
  // that offline refreshes reuse one session instead of making one each.
  std::string local_session_id;
};

class CloudLinkStore {
 public:
  explicit CloudLinkStore(DataFolder& folder) : folder_(folder) {}

  // After an online sign-in (the account's row must exist): the attributes,
  // and the new refresh token unless it is empty. Keeps the newest
  // kKeptPerUser refresh tokens of a user.
  void save(const std::string& sub, const std::string& username, const nlohmann::json& attributes,
            const std::string& refresh_token);
  std::optional<CloudLink> find_by_sub(const std::string& sub) const;

  std::optional<KeptRefreshToken> find_refresh_token(const std::string& refresh_token) const;
  std::optional<KeptRefreshToken> newest_refresh_token(const std::string& sub) const;
  // The cloud answered a refresh with a new refresh token.
  void replace_refresh_token(const std::string& old_token, const std::string& new_token);
  void bind_session(const std::string& refresh_token, const std::string& session_id);
  // Signed out, or refused by the cloud: the desktop no longer acts on it
  // (offline sign-in with the password still works).
  void forget_refresh_token(const std::string& refresh_token);
  // Answers the forgotten tokens, e.g. to revoke them at the cloud.
  std::vector<KeptRefreshToken> forget_refresh_tokens(const std::string& sub);
  std::vector<std::string> users_with_refresh_token() const;

  static constexpr int kKeptPerUser = 8;

 private:
  DataFolder& folder_;
};

}  // namespace keelory::server
