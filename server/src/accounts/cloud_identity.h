#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "accounts/signin_protocol.h"

namespace keelory::server {

// The cloud's sign-in service could not be asked: no answer, a time-out, a
// 5xx or an answer that is not the protocol's. The desktop then works offline.
class CloudIdentityUnreachable : public std::runtime_error {
 public:
  explicit CloudIdentityUnreachable(const std::string& message) : std::runtime_error(message) {}
};

// The client side of the cloud keelory-api's sign-in service (the same
// protocol this server answers), for the desktop that signs its user in
// there. Every call is bounded by a few seconds. Throws
// CloudIdentityUnreachable, or SigninRefusal with the cloud's own exception
// when the cloud answered no.
class CloudIdentity {
 public:
  // `endpoint`: <cloud url>/identity; `pool_id`: the cloud pool's id (its
  // part after "_" is hashed into the SRP secrets).
  CloudIdentity(std::string endpoint, std::string pool_id, std::string client_id);

  // USER_SRP_AUTH then PASSWORD_VERIFIER; answers the AuthenticationResult.
  nlohmann::json sign_in(const std::string& username, const std::string& password) const;
  // REFRESH_TOKEN_AUTH; answers the AuthenticationResult.
  nlohmann::json refresh(const std::string& refresh_token) const;
  // GetUser's answer: Username and UserAttributes.
  nlohmann::json get_user(const std::string& access_token) const;
  void global_sign_out(const std::string& access_token) const;
  void revoke(const std::string& refresh_token) const;

  const std::string& endpoint() const { return endpoint_; }

 private:
  nlohmann::json call(const std::string& operation, const nlohmann::json& body) const;

  std::string endpoint_;
  std::string pool_name_;
  std::string client_id_;
};

}  // namespace keelory::server
