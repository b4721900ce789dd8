#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "accounts/account_store.h"
#include "accounts/auth_session_store.h"
#include "accounts/cloud_identity.h"
#include "accounts/cloud_links.h"
#include "accounts/identity_settings.h"
#include "accounts/password_attempts.h"
#include "accounts/pending_challenges.h"
#include "accounts/signin_protocol.h"
#include "auth/rsa_key.h"
#include "auth/srp.h"
#include "auth/token_verifier.h"
#include "http/router.h"

namespace keelory::server {

// The local sign-in service: the subset of the Amazon Cognito user-pool wire
// protocol that the UI's identity client uses, at POST /identity (operation in
// `X-Amz-Target`, body `application/x-amz-json-1.1`): InitiateAuth
// (USER_SRP_AUTH, REFRESH_TOKEN_AUTH, and USER_PASSWORD_AUTH from this
// machine), GetTokensFromRefreshToken (how current clients refresh),
// RespondToAuthChallenge
// (PASSWORD_VERIFIER), GetUser, GlobalSignOut, RevokeToken, SignUp (when the
// settings accept sign-ups, and only from loopback; the account is confirmed
// at once); and the key set at
// GET /identity/<pool id>/.well-known/jwks.json. Failures answer 400 with
// {"__type": "<Exception>", "message": ...} as that protocol does.
//
// Id and access tokens are RS256 JWTs valid for one hour; refresh tokens are
// opaque (see AuthSessionStore).
//
// On a desktop with a cloud (act_for_cloud), it also acts for the cloud's
// accounts, so that one account works online and offline. The desktop's
// identity client signs in with USER_PASSWORD_AUTH (loopback only, never on
// a shared server): with the cloud reachable the password goes to the cloud
// by SRP and the cloud's tokens are answered, and the account is kept here
// (the cloud's `sub` and e-mail, a verifier for this pool, the attributes,
// the cloud's refresh token; see CloudLinkStore). Without the cloud the same
// account signs in against that verifier and gets this service's tokens
// with the same `sub`. Refreshing trades the stored cloud refresh token for
// cloud tokens while the cloud answers, and gives local tokens while it does
// not; GetUser answers from the stored attributes; sign-outs reach the
// cloud when they can and always end what is kept here.
class SigninService {
 public:
  SigninService(IdentitySettings settings, AccountStore& accounts, AuthSessionStore& sessions,
                RsaKey signing_key, ChallengeLimits challenge_limits = {},
                AttemptLimits attempt_limits = {});

  // What the desktop needs to act for a cloud's accounts.
  struct Cloud {
    CloudIdentity identity;
    TrustedIssuer issuer;  // the cloud's tokens as this server checks them
    CloudLinkStore& links;
    // Whether an account of this computer only may give way to the cloud
    // account with its e-mail: it holds nothing that would be lost.
    std::function<bool(const std::string& sub)> replaceable;
  };
  // Before add_routes.
  void act_for_cloud(Cloud cloud);

  // A fresh cloud id token for a user whose cloud refresh token is kept
  // here, for the background sync; nullopt when there is none or the cloud
  // does not give one now.
  struct CloudToken {
    std::string token;
    std::int64_t expires_at = 0;
  };
  std::optional<CloudToken> renew_cloud_token(const std::string& user_sub);
  std::vector<std::string> users_with_cloud_refresh_token() const;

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
  nlohmann::json password_sign_in(const nlohmann::json& parameters, const Caller& caller);
  nlohmann::json keep_cloud_sign_in(nlohmann::json result, const std::string& password);
  nlohmann::json local_password_sign_in(const std::string& user_id, const std::string& password,
                                        const Caller& caller);
  nlohmann::json refresh(const nlohmann::json& parameters);
  std::optional<nlohmann::json> refresh_at_cloud(const KeptRefreshToken& kept);
  // Tells the cloud when it answers; a refusal or no answer changes nothing.
  void revoke_at_cloud(const std::string& refresh_token);
  nlohmann::json respond_to_auth_challenge(const nlohmann::json& body, const Caller& caller);
  nlohmann::json get_user(const nlohmann::json& body);
  nlohmann::json global_sign_out(const nlohmann::json& body);
  nlohmann::json revoke_token(const nlohmann::json& body);
  nlohmann::json sign_up(const nlohmann::json& body, bool from_loopback);
  nlohmann::json authentication_result(const Account& account, const std::string& session_id,
                                       const std::string& refresh_token);
  // The answer of a sign-in or refresh: {"AuthenticationResult": ...}.
  static nlohmann::json answer_with(nlohmann::json result);
  VerifiedToken verify_access_token(const nlohmann::json& body) const;
  bool from_cloud(const VerifiedToken& token) const;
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
  // In memory on SQLite; in the database on PostgreSQL, where several
  // instances answer the steps of one sign-in.
  std::unique_ptr<ChallengeStore> pending_;  // by SECRET_BLOCK
  std::unique_ptr<AttemptStore> attempts_;
  std::unique_ptr<Cloud> cloud_;      // null: no cloud, or a cloud server itself
  std::mutex offline_session_mutex_;  // one local session per kept cloud refresh token
};

}  // namespace keelory::server
