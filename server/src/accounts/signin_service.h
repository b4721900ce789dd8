#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "accounts/account_store.h"
#include "accounts/auth_session_store.h"
#include "accounts/identity_settings.h"
#include "auth/rsa_key.h"
#include "auth/srp.h"
#include "auth/token_verifier.h"
#include "http/router.h"

namespace keelory::server {

// The local sign-in service: the subset of the Amazon Cognito user-pool wire
// protocol that the UI's identity client uses, at POST /identity (operation in
// `X-Amz-Target`, body `application/x-amz-json-1.1`): InitiateAuth
// (USER_SRP_AUTH, REFRESH_TOKEN_AUTH), GetTokensFromRefreshToken (how
// current clients refresh), RespondToAuthChallenge
// (PASSWORD_VERIFIER), GetUser, GlobalSignOut, RevokeToken, SignUp (when the
// settings accept sign-ups, and only from loopback; the account is confirmed
// at once); and the key set at
// GET /identity/<pool id>/.well-known/jwks.json. Failures answer 400 with
// {"__type": "<Exception>", "message": ...} as that protocol does.
//
// Id and access tokens are RS256 JWTs valid for one hour; refresh tokens are
// opaque (see AuthSessionStore).
class SigninService {
 public:
  SigninService(IdentitySettings settings, AccountStore& accounts, AuthSessionStore& sessions,
                RsaKey signing_key);

  void add_routes(Router& router);
  // How the API's auth gate trusts our tokens.
  TrustedIssuer trusted_issuer() const;
  nlohmann::json key_set() const;

  // Public for tests: answers one operation's JSON body. `from_loopback`:
  // whether the caller's connection comes from this machine.
  nlohmann::json call(const std::string& operation, const nlohmann::json& body,
                      bool from_loopback = false);

 private:
  struct PendingChallenge {
    std::string user_id;
    std::string sub;  // empty for an unknown user: the challenge can only fail
    BigNum A;
    srp::ServerEphemeral ephemeral;
    BigNum verifier;
    std::string session;
    std::chrono::steady_clock::time_point expires;
  };

  nlohmann::json initiate_auth(const nlohmann::json& body);
  nlohmann::json start_password_verifier(const nlohmann::json& parameters);
  nlohmann::json refresh(const nlohmann::json& parameters);
  nlohmann::json respond_to_auth_challenge(const nlohmann::json& body);
  nlohmann::json get_user(const nlohmann::json& body);
  nlohmann::json global_sign_out(const nlohmann::json& body);
  nlohmann::json revoke_token(const nlohmann::json& body);
  nlohmann::json sign_up(const nlohmann::json& body, bool from_loopback);
  nlohmann::json authentication_result(const Account& account, const std::string& session_id,
                                       const std::string& refresh_token);
  VerifiedToken verify_access_token(const nlohmann::json& body) const;
  void check_client(const nlohmann::json& body) const;

  IdentitySettings settings_;
  AccountStore& accounts_;
  AuthSessionStore& sessions_;
  RsaKey signing_key_;
  std::string key_id_;
  Bytes decoy_secret_;  // makes stable fake salts for unknown users
  TokenVerifier verifier_;
  std::mutex pending_mutex_;
  std::map<std::string, PendingChallenge> pending_;  // by SECRET_BLOCK
};

}  // namespace keelory::server
