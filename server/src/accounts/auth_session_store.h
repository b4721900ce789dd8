#pragma once

#include <optional>
#include <string>

#include "store/data_folder.h"

namespace keelory::server {

// Sign-in sessions of local accounts: one per password sign-in, named by the
// tokens' `origin_jti`, holding the SHA-256 of its opaque refresh token (the
// token itself is never stored). Revoked by RevokeToken (one session) or
// GlobalSignOut (all of the user's), after which the session's id and access
// tokens are refused too.
class AuthSessionStore {
 public:
  explicit AuthSessionStore(DataFolder& folder) : folder_(folder) {}

  struct Created {
    std::string session_id;
    std::string refresh_token;
  };
  Created create(const std::string& user_sub);

  struct Active {
    std::string session_id;
    std::string user_sub;
  };
  // The live session of a refresh token (not revoked, not expired).
  std::optional<Active> find_by_refresh_token(const std::string& refresh_token) const;
  bool is_active(const std::string& session_id) const;
  void revoke_refresh_token(const std::string& refresh_token);
  void revoke_session(const std::string& session_id);
  void revoke_all(const std::string& user_sub);

 private:
  DataFolder& folder_;
};

}  // namespace keelory::server
