#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/data_folder.h"

namespace keelory::server {

// What this computer keeps of a cloud account that signed in here, so that
// it can sign in, answer GetUser and sync without the cloud: the user's
// attributes as the cloud's GetUser gave them, and the cloud's refresh token
// (kept to renew cloud tokens; found again by its SHA-256). The password's
// verifier is in the account's own row. Rows go with the account.
struct CloudLink {
  std::string sub;
  std::string username;
  nlohmann::json attributes;  // [{"Name": ..., "Value": ...}, ...]
  std::string refresh_token;  // empty once forgotten
  // The session that local tokens made from this refresh token name, so
  // that offline refreshes reuse one session instead of making one each.
  std::string local_session_id;
};

class CloudLinkStore {
 public:
  explicit CloudLinkStore(DataFolder& folder) : folder_(folder) {}

  // After an online sign-in: the account's row must exist. A new refresh
  // token unbinds the local session of the old one.
  void save(const std::string& sub, const std::string& username, const nlohmann::json& attributes,
            const std::string& refresh_token);
  std::optional<CloudLink> find_by_sub(const std::string& sub) const;
  std::optional<CloudLink> find_by_refresh_token(const std::string& refresh_token) const;
  void bind_session(const std::string& sub, const std::string& session_id);
  // Signed out, or refused by the cloud: the desktop no longer acts for the
  // user (offline sign-in with the password still works).
  void forget_refresh_token(const std::string& sub);
  std::vector<std::string> users_with_refresh_token() const;

 private:
  DataFolder& folder_;
};

}  // namespace keelory::server
