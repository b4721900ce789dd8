#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "accounts/account_store.h"
#include "accounts/auth_session_store.h"
#include "accounts/identity_settings.h"
#include "accounts/password_attempts.h"
#include "accounts/pending_challenges.h"
#include "auth/rsa_key.h"
#include "auth/srp.h"
#include "auth/token_verifier.h"
#include "http/router.h"

namespace keelory::server {

// Who calls the sign-in service: the connection's address (pending
// challenges and failed passwords are counted per address) and whether it
// is this machine.
struct SigninCaller {
  std::string address;
  bool loopback = false;
};

// A failure in the protocol's own form: `type` is the exception's name.
struct SigninRefusal {
  std::string type;
  std::string message;
};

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
                RsaKey signing_key, ChallengeLimits challenge_limits = {},
                AttemptLimits attempt_limits = {});

  void add_routes(Router& router);
  // How the API's auth gate trusts our tokens.
  TrustedIssuer trusted_issuer() const;
  nlohmann::json key_set() const;

  using Caller = SigninCaller;
  using Refusal = SigninRefusal;

  // Public for tests: answers one operation's JSON body, or throws
  // SigninRefusal, which the route answers in the protocol's form.
  nlohmann::json call(const std::string& operation, const nlohmann::json& body,
                      const Caller& caller = {});

 private:
  nlohmann::json initiate_auth(const nlohmann::json& body, const Caller& caller);
  nlohmann::json start_password_verifier(const nlohmann::json& parameters, const Caller& caller);
  nlohmann::json refresh(const nlohmann::json& parameters);
  nlohmann::json respond_to_auth_challenge(const nlohmann::json& body, const Caller& caller);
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
  // Stands in for an unknown user's verifier, made once so that such a
  // challenge costs what a real one does.
  std::string decoy_verifier_hex_;
  TokenVerifier verifier_;
  PendingChallenges pending_;  // by SECRET_BLOCK
  PasswordAttempts attempts_;
};

}  // namespace keelory::server
