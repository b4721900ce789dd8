/*
 * Implements the identity wire protocol: POST requests are picked by their X-Amz-Target header and
 * passed to call, which hands each operation to its own handler, and any Refusal thrown becomes a
 * 400 answer. SRP sign-in takes two requests that share state through pending_, keyed by the
 * SECRET_BLOCK, while attempts_ counts failures by user id and caller address. Issued tokens carry
 * their session id as origin_jti, and the issuer from trusted_issuer rejects tokens whose session
 * is no longer active, so revoking sessions voids tokens at once. Once act_for_cloud has set
 * cloud_, password sign-in, refresh, GetUser and the sign-outs try the cloud first and fall back
 * to local accounts and sessions. Handlers read cloud_ without a lock, so it must be set before
 * requests arrive.
 */
#include "accounts/signin_service.h"

#include "accounts/shared_attempts.h"
#include "accounts/shared_challenges.h"
#include "auth/jwt.h"
#include "core/http_error.h"
#include "core/random.h"
#include "core/server_log.h"
#include "core/time_text.h"

namespace keelory::server {
namespace {

// Used both as the exp offset in issued tokens and as the ExpiresIn value, so the two always
// agree.
constexpr std::int64_t kTokenLifetimeSeconds = 3600;
// Every target must start with this prefix; the rest of the header is the operation name passed to
// call.
constexpr const char* kTargetPrefix = "AWSCognitoIdentityProviderService.";
constexpr const char* kWrongCredentials = "Incorrect username or password.";
// Both flows answer this when attempts_ reports the user id and address as locked, before any
// password work is done.
constexpr const char* kLocked = "Password attempts exceeded";
// Only the loopback password flow returns this, when the cloud is unreachable and no local account
// has the e-mail.
constexpr const char* kNeverSignedInHere =
    "The cloud service cannot be reached, and this account has not signed in on this computer "
    "yet. Sign in once while connected to use it offline.";

using CognitoError = SigninService::Refusal;

// With no argument this gives the generic wrong-credentials text, so unknown users and wrong
// passwords look the same.
CognitoError not_authorized(std::string message = kWrongCredentials) {
  return {"NotAuthorizedException", std::move(message)};
}
CognitoError invalid_parameter(std::string message) {
  return {"InvalidParameterException", std::move(message)};
}

// Lenient reader: a non-object parent, a missing member or a non-string value all give an empty
// string. Callers then treat empty as "missing".
std::string text_field(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Returns a reference. The static empty object keeps the fallback alive after the call, so callers
// can chain lookups without null checks.
const nlohmann::json& object_field(const nlohmann::json& object, const char* name) {
  static const nlohmann::json empty = nlohmann::json::object();
  if (!object.is_object()) return empty;
  const auto found = object.find(name);
  return found != object.end() && found->is_object() ? *found : empty;
}

// One server keeps the state of its sign-ins in memory (cheaper than a
// durable write per step); instances sharing a PostgreSQL database keep it
// there, as the two steps of a sign-in, and the guesses of one guesser, may
// reach different instances.
std::unique_ptr<ChallengeStore> challenge_store(DataFolder& folder, ChallengeLimits limits) {
  if (folder.dialect() == Dialect::postgres) {
    return std::make_unique<SharedChallenges>(folder, limits);
  }
  return std::make_unique<PendingChallenges>(limits);
}

std::unique_ptr<AttemptStore> attempt_store(DataFolder& folder, AttemptLimits limits) {
  if (folder.dialect() == Dialect::postgres) {
    return std::make_unique<SharedAttempts>(folder, limits);
  }
  return std::make_unique<PasswordAttempts>(limits);
}

// Success and refusal answers both go out with the protocol's content type instead of plain JSON.
Response protocol_answer(const nlohmann::json& body, int status = 200) {
  Response response = Response::json(body, status);
  response.content_type = "application/x-amz-json-1.1";
  return response;
}

}  // namespace

// Members are built in declaration order. signing_key_ is declared before key_id_ and
// decoy_secret_, so both can be derived from it here. The decoy secret comes from the private key,
// so the fake salts stay the same as long as the key does.
SigninService::SigninService(IdentitySettings settings, AccountStore& accounts,
                             AuthSessionStore& sessions, RsaKey signing_key,
                             ChallengeLimits challenge_limits, AttemptLimits attempt_limits)
    : settings_(std::move(settings)),
      accounts_(accounts),
      sessions_(sessions),
      signing_key_(std::move(signing_key)),
      key_id_(signing_key_.key_id()),
      decoy_secret_(sha256(to_bytes(signing_key_.private_pem()))),
      decoy_verifier_hex_(srp::verifier(BigNum::random_bits(256)).to_hex()),
      pending_(challenge_store(accounts.folder(), challenge_limits)),
      attempts_(attempt_store(accounts.folder(), attempt_limits)) {
  // The service's own tokens are trusted from the start; act_for_cloud later adds the cloud's
  // issuer to the same verifier.
  verifier_.trust(trusted_issuer());
}

// The key and kid are captured by value. The session store is captured by reference, so it must
// outlive every verifier that holds this issuer.
TrustedIssuer SigninService::trusted_issuer() const {
  const RsaKey key = signing_key_;
  const std::string kid = key_id_;
  AuthSessionStore& sessions = sessions_;
  return {settings_.issuer, settings_.client_id,
          [key, kid](const std::string& wanted) -> std::optional<RsaKey> {
            // Only tokens whose header names this key id get a key; any other kid is left
            // unresolved.
            if (wanted != kid) return std::nullopt;
            return key;
          },
          [&sessions](const nlohmann::json& claims) -> std::optional<std::string> {
            // A token is accepted only while the session named by its origin_jti is active, so
            // revoke_session and revoke_all void already-issued tokens.
            const auto found = claims.find("origin_jti");
            if (found == claims.end() || !found->is_string() ||
                !sessions.is_active(found->get<std::string>())) {
              // verify_access_token compares against this exact text to choose "Access Token has
              // been revoked", so the two strings must stay identical.
              return "The session has been signed out";
            }
            return std::nullopt;
          }};
}

nlohmann::json SigninService::key_set() const {
  return {{"keys", nlohmann::json::array({signing_key_.public_jwk()})}};
}

void SigninService::add_routes(Router& router) {
  // Checks run in this order: the target prefix, then JSON parsing, then the operation. Only
  // CognitoError is turned into a protocol answer; any other exception goes on to the router.
  const auto handler = [this](const Request& request) {
    const std::string target = request.header("x-amz-target").value_or("");
    if (!target.starts_with(kTargetPrefix)) {
      return protocol_answer(
          {{"__type", "UnknownOperationException"}, {"message", "Unknown operation"}}, 400);
    }
    nlohmann::json body;
    try {
      body = request.json_body();
    } catch (const HttpError&) {
      return protocol_answer(
          {{"__type", "SerializationException"}, {"message", "The request body is not JSON"}}, 400);
    }
    try {
      // For example, "AWSCognitoIdentityProviderService.InitiateAuth" becomes "InitiateAuth". The
      // caller's address and loopback flag drive locking and the loopback-only flows.
      return protocol_answer(call(target.substr(std::string(kTargetPrefix).size()), body,
                                  {request.peer_address, request.from_loopback()}));
    } catch (const CognitoError& error) {
      return protocol_answer({{"__type", error.type}, {"message", error.message}}, 400);
    }
  };
  router.add("POST", IdentitySettings::kEndpointPath, Access::public_route, handler);
  // The endpoint is registered with and without a trailing slash, so either form reaches the same
  // handler.
  router.add("POST", std::string(IdentitySettings::kEndpointPath) + "/", Access::public_route,
             handler);
  // The key set is served under the pool id, so clients can fetch the public key that verifies
  // this service's tokens.
  router.add("GET",
             std::string(IdentitySettings::kEndpointPath) + "/" + settings_.pool_id +
                 "/.well-known/jwks.json",
             Access::public_route, [this](const Request&) { return Response::json(key_set()); });
}

nlohmann::json SigninService::call(const std::string& operation, const nlohmann::json& body,
                                   const Caller& caller) {
  if (operation == "InitiateAuth") return initiate_auth(body, caller);
  // Sign-up needs only the loopback flag, not the address, since it is not rate-limited here.
  if (operation == "SignUp") return sign_up(body, caller.loopback);
  if (operation == "RespondToAuthChallenge") return respond_to_auth_challenge(body, caller);
  if (operation == "GetTokensFromRefreshToken") {
    // This operation carries the token as RefreshToken at the top level. It is rewrapped as a
    // REFRESH_TOKEN parameter so refresh serves both this and InitiateAuth. refresh does not check
    // the client itself, so the check is made here.
    check_client(body);
    return refresh({{"REFRESH_TOKEN", text_field(body, "RefreshToken")}});
  }
  if (operation == "GetUser") return get_user(body);
  if (operation == "GlobalSignOut") return global_sign_out(body);
  if (operation == "RevokeToken") return revoke_token(body);
  // Unlike a bad target prefix, this refusal is thrown and reaches the client through the route's
  // catch.
  throw CognitoError{"UnknownOperationException", "Unknown operation " + operation};
}

void SigninService::check_client(const nlohmann::json& body) const {
  const std::string client = text_field(body, "ClientId");
  // A missing ClientId reads as an empty string and is compared like any other value.
  if (client != settings_.client_id) {
    throw CognitoError{"ResourceNotFoundException",
                       "User pool client " + client + " does not exist."};
  }
}

nlohmann::json SigninService::initiate_auth(const nlohmann::json& body, const Caller& caller) {
  check_client(body);
  const std::string flow = text_field(body, "AuthFlow");
  const auto& parameters = object_field(body, "AuthParameters");
  if (flow == "USER_SRP_AUTH") return start_password_verifier(parameters, caller);
  if (flow == "USER_PASSWORD_AUTH") return password_sign_in(parameters, caller);
  // Both flow names are treated as the same refresh.
  if (flow == "REFRESH_TOKEN_AUTH" || flow == "REFRESH_TOKEN") return refresh(parameters);
  throw invalid_parameter("Auth flow " + flow + " is not supported by this user pool.");
}

// The first SRP step. It validates A, builds a challenge (real or decoy), stores it under a fresh
// secret block and returns the values the client needs to compute its proof.
nlohmann::json SigninService::start_password_verifier(const nlohmann::json& parameters,
                                                      const Caller& caller) {
  const std::string username = text_field(parameters, "USERNAME");
  const std::string srp_a = text_field(parameters, "SRP_A");
  if (username.empty()) throw invalid_parameter("Missing required parameter USERNAME");
  if (srp_a.empty()) throw invalid_parameter("Missing required parameter SRP_A");
  BigNum A;
  try {
    A = BigNum::from_hex(srp_a);
  } catch (const std::invalid_argument&) {
    throw invalid_parameter("SRP_A is not a hex number");
  }
  // SRP requires A mod N to be nonzero. Otherwise the client could force a known shared key
  // without the password.
  if (BigNum::mod(A, srp::prime()).is_zero()) throw invalid_parameter("SRP_A is invalid");

  const std::string user_id = normalise_email(username);
  // The lock is checked before any SRP work, so a locked user gets no new challenge.
  if (attempts_->locked(user_id, caller.address)) throw not_authorized(kLocked);

  // An unknown user gets a challenge that looks like any other (a stable
  // salt, the decoy verifier), costs the same and fails at the answer, so
  // that nobody can probe which e-mail addresses have accounts. Both paths
  // make the decoy salt and read a verifier from hex.
  const auto account = accounts_.find_by_email(username);
  // HMAC over the normalised id, cut to 16 bytes. The same address always gets the same fake salt,
  // so repeated probes see a stable value, as they would for a real account.
  Bytes decoy_salt = hmac_sha256(decoy_secret_, to_bytes(user_id));
  decoy_salt.resize(16);
  // The decoy salt is always computed and padded. A real account then replaces it with its stored
  // salt, so both paths do the same work.
  std::string salt_hex = hex_encode(srp::padded(BigNum::from_bytes(decoy_salt)));
  if (account) salt_hex = account->salt_hex;
  const BigNum verifier = BigNum::from_hex(account ? account->verifier_hex : decoy_verifier_hex_);
  // A decoy challenge has an empty sub. That is what makes respond_to_auth_challenge refuse it
  // after a normal-looking proof check.
  PendingChallenge challenge{account ? account->email : user_id,
                             account ? account->sub : std::string(),
                             A,
                             srp::server_ephemeral(verifier),
                             verifier,
                             base64url_encode(random_bytes(32))};
  // 64 random bytes, base64-encoded. This is both a value the client signs and the key the
  // challenge is stored under.
  const std::string secret_block = base64_encode(random_bytes(64));
  nlohmann::json answer = {{"ChallengeName", "PASSWORD_VERIFIER"},
                           {"ChallengeParameters",
                            {{"SALT", salt_hex},
                             {"SRP_B", challenge.ephemeral.B.to_hex()},
                             {"SECRET_BLOCK", secret_block},
                             {"USER_ID_FOR_SRP", challenge.user_id},
                             {"USERNAME", challenge.user_id}}},
                           {"Session", challenge.session}};
  // The answer is built before the challenge is moved into the store, because the answer reads its
  // fields.
  pending_->add(secret_block, caller.address, std::move(challenge));
  return answer;
}

nlohmann::json SigninService::respond_to_auth_challenge(const nlohmann::json& body,
                                                        const Caller& caller) {
  check_client(body);
  if (text_field(body, "ChallengeName") != "PASSWORD_VERIFIER") {
    throw invalid_parameter("Only the PASSWORD_VERIFIER challenge is supported.");
  }
  const auto& responses = object_field(body, "ChallengeResponses");
  const std::string secret_block = text_field(responses, "PASSWORD_CLAIM_SECRET_BLOCK");
  const std::string signature = text_field(responses, "PASSWORD_CLAIM_SIGNATURE");
  const std::string timestamp = text_field(responses, "TIMESTAMP");

  // Each secret block answers at most once, right or wrong.
  const std::optional<PendingChallenge> challenge = pending_->take(secret_block);
  if (!challenge) throw not_authorized("Invalid session for the user, session is expired.");
  // Challenges fetched before a lock do not get round it.
  const std::string attempt_key = normalise_email(challenge->user_id);
  // Lock is checked by the challenge's user id, normalised the same way as at the first step, so
  // both steps count against one key.
  if (attempts_->locked(attempt_key, caller.address)) throw not_authorized(kLocked);
  const std::string session = text_field(body, "Session");
  // An absent Session is accepted. A present one must match the token issued with the challenge.
  if (!session.empty() && session != challenge->session) {
    throw not_authorized("Invalid session for the user.");
  }
  Bytes secret_bytes;
  if (!base64_decode(secret_block, secret_bytes)) throw not_authorized();
  Bytes key;
  try {
    // server_session_key can reject the inputs with invalid_argument; this is reported as a plain
    // credential failure.
    key = srp::server_session_key(challenge->A, challenge->ephemeral, challenge->verifier);
  } catch (const std::invalid_argument&) {
    throw not_authorized();
  }
  const std::string expected =
      srp::claim_signature(key, settings_.pool_name(), challenge->user_id, secret_bytes, timestamp);
  // Constant-time comparison. An empty sub (a decoy) fails here too, is counted as a failure and
  // logs the same line as a wrong password, so unknown and known users cannot be told apart.
  if (!constant_time_equal(expected, signature) || challenge->sub.empty()) {
    attempts_->failed(attempt_key, caller.address);
    log_line("sign-in refused for a local account");
    throw not_authorized();
  }
  attempts_->succeeded(attempt_key, caller.address);
  // The account is looked up again by sub, so one removed between the two steps is refused instead
  // of getting tokens.
  const auto account = accounts_.find_by_sub(challenge->sub);
  if (!account) throw not_authorized();
  // A new session supplies both the origin_jti for the tokens and the refresh token returned to
  // the client.
  const auto created = sessions_.create(account->sub);
  return answer_with(authentication_result(*account, created.session_id, created.refresh_token));
}

// Always adds an empty ChallengeParameters object next to the result.
nlohmann::json SigninService::answer_with(nlohmann::json result) {
  return {{"AuthenticationResult", std::move(result)},
          {"ChallengeParameters", nlohmann::json::object()}};
}

// Works in this order: gate, parameters, lock, then the cloud when one is set, and finally the
// local account. Each path that refuses records a failed attempt for the user id and address.
nlohmann::json SigninService::password_sign_in(const nlohmann::json& parameters,
                                               const Caller& caller) {
  // The password itself crosses the connection: only the desktop's own
  // identity client, on this machine, may send it, and never to a shared
  // server.
  if (!settings_.accepts_password_flow || !caller.loopback) {
    throw invalid_parameter("USER_PASSWORD_AUTH flow not enabled for this client");
  }
  const std::string username = text_field(parameters, "USERNAME");
  const std::string password = text_field(parameters, "PASSWORD");
  if (username.empty()) throw invalid_parameter("Missing required parameter USERNAME");
  if (password.empty()) throw invalid_parameter("Missing required parameter PASSWORD");
  const std::string user_id = normalise_email(username);
  if (attempts_->locked(user_id, caller.address)) throw not_authorized(kLocked);
  // There are three cloud outcomes. Tokens are kept and returned. Unreachable falls through to the
  // local check only if a local account exists. A refusal falls through only for a local account
  // with no cloud link.
  if (cloud_) {
    std::optional<nlohmann::json> result;
    try {
      result = cloud_->identity.sign_in(username, password);
    } catch (const CloudIdentityUnreachable& failure) {
      log_line(std::string("the cloud's sign-in service is not reachable (") + failure.what() +
               "); signing in on this computer");
      // Said plainly (to this machine only): a wrong password is not the
      // reason, and retyping it would not help.
      if (!accounts_.find_by_email(user_id)) {
        attempts_->failed(user_id, caller.address);
        throw not_authorized(kNeverSignedInHere);
      }
    } catch (const CognitoError& refusal) {
      // An account of this computer only may share its e-mail with no
      // cloud account (or one it kept apart from); it still signs in here.
      const auto account = accounts_.find_by_email(user_id);
      // A local account linked to a cloud sub must follow the cloud's verdict, so the cloud's
      // refusal is rethrown unchanged.
      if (!account || cloud_->links.find_by_sub(account->sub)) {
        attempts_->failed(user_id, caller.address);
        log_line("sign-in refused by the cloud");
        throw;
      }
    }
    // result is set only when the cloud accepted the password. Both fall-through cases leave it
    // empty and reach the local check.
    if (result) {
      auto answer = keep_cloud_sign_in(std::move(*result), password);
      // Success is recorded only after the kept account was stored. If keep_cloud_sign_in throws,
      // neither success nor failure is recorded.
      attempts_->succeeded(user_id, caller.address);
      return answer;
    }
  }
  return local_password_sign_in(user_id, password, caller);
}

// Checks the cloud's id token and builds the user's attributes, preferring the cloud's GetUser
// answer over the token's claims. It then stores a local copy with this password, so the same
// account can sign in offline. The cloud's result is returned unchanged, including its refresh
// token.
nlohmann::json SigninService::keep_cloud_sign_in(nlohmann::json result,
                                                 const std::string& password) {
  // The cloud's tokens must be ones this computer accepts too (the same
  // issuer setting), or the desktop would sign in to a session it refuses.
  const auto checked = verifier_.verify(text_field(result, "IdToken"));
  // from_cloud also requires the token's issuer to be the cloud's. A token that verifies against
  // this service's own key is still refused here.
  if (!checked.token || !from_cloud(*checked.token)) {
    log_line("the cloud's id token is not accepted here: " + checked.refusal);
    throw not_authorized(
        "The cloud's sign-in is not accepted by this computer (check KEELORY_TRUSTED_ISSUER).");
  }
  const std::string sub = checked.token->sub;
  std::string username = text_field(checked.token->claims, "cognito:username");
  std::string email = text_field(checked.token->claims, "email");
  nlohmann::json attributes = nlohmann::json::array(
      {{{"Name", "sub"}, {"Value", sub}}, {{"Name", "email"}, {"Value", email}}});
  // Any failure of the cloud's GetUser is ignored. The attributes, username and email then stay as
  // built from the id token.
  try {
    const auto user = cloud_->identity.get_user(text_field(result, "AccessToken"));
    attributes = user["UserAttributes"];
    if (!text_field(user, "Username").empty()) username = text_field(user, "Username");
    for (const auto& attribute : attributes) {
      if (text_field(attribute, "Name") == "email") email = text_field(attribute, "Value");
    }
  } catch (const CloudIdentityUnreachable&) {
    // The id token's claims stand in until the next online sign-in.
  } catch (const CognitoError&) {
  }
  // Each falls back to the other, so a token with only one of the two still yields both.
  if (email.empty()) email = username;
  if (username.empty()) username = email;
  // An empty result means a local account with this e-mail was not replaceable. The cloud sign-in
  // still succeeds, but no link or refresh token is stored.
  const auto account = accounts_.keep_cloud_account(sub, email, password, cloud_->replaceable);
  if (account) {
    cloud_->links.save(sub, username, attributes, text_field(result, "RefreshToken"));
  } else {
    log_line(
        "a cloud account signed in whose e-mail belongs to an account of this computer that "
        "holds data; the cloud account is not kept for offline use");
  }
  return answer_with(std::move(result));
}

nlohmann::json SigninService::local_password_sign_in(const std::string& user_id,
                                                     const std::string& password,
                                                     const Caller& caller) {
  const auto account = accounts_.find_by_email(user_id);
  // account is dereferenced below only after password_matches has accepted it with this value.
  if (!accounts_.password_matches(account, password)) {
    attempts_->failed(user_id, caller.address);
    log_line("sign-in refused for a local account");
    throw not_authorized();
  }
  attempts_->succeeded(user_id, caller.address);
  const auto created = sessions_.create(account->sub);
  return answer_with(authentication_result(*account, created.session_id, created.refresh_token));
}

// Cloud tokens while the cloud gives them; nullopt when it cannot be
// reached. A refusal forgets the kept refresh token and is passed on.
std::optional<nlohmann::json> SigninService::refresh_at_cloud(const KeptRefreshToken& kept) {
  // On success, a rotated refresh token replaces the kept one, so later refreshes use the newest
  // token.
  try {
    auto result = cloud_->identity.refresh(kept.refresh_token);
    const std::string renewed = text_field(result, "RefreshToken");
    if (!renewed.empty() && renewed != kept.refresh_token) {
      cloud_->links.replace_refresh_token(kept.refresh_token, renewed);
    }
    return result;
  } catch (const CloudIdentityUnreachable&) {
    return std::nullopt;
  } catch (const CognitoError&) {
    // Refusal forgets the kept token and ends any local session bound to it, before the error is
    // passed on.
    cloud_->links.forget_refresh_token(kept.refresh_token);
    if (!kept.local_session_id.empty()) sessions_.revoke_session(kept.local_session_id);
    log_line("the cloud refused a kept refresh token; the user signs in again");
    throw not_authorized("Refresh Token has been revoked");
  }
}

// Errors are swallowed because callers end local state regardless of whether the cloud heard.
void SigninService::revoke_at_cloud(const std::string& refresh_token) {
  try {
    cloud_->identity.revoke(refresh_token);
  } catch (const CloudIdentityUnreachable&) {
  } catch (const CognitoError&) {
  }
}

// There are two kinds of token. A local session's refresh token (from an offline sign-in) moves to
// cloud tokens when the cloud answers. A kept cloud refresh token yields cloud tokens online, and
// local tokens for one shared session offline.
nlohmann::json SigninService::refresh(const nlohmann::json& parameters) {
  const std::string refresh_token = text_field(parameters, "REFRESH_TOKEN");
  if (refresh_token.empty()) throw invalid_parameter("Missing required parameter REFRESH_TOKEN");
  if (const auto session = sessions_.find_by_refresh_token(refresh_token)) {
    const auto account = accounts_.find_by_sub(session->user_sub);
    if (!account) throw not_authorized("Invalid Refresh Token");
    // Signed in here while offline: once the cloud answers again, the
    // cloud's tokens (which both services accept) take over, from the
    // newest cloud refresh token kept for the user.
    if (const auto kept =
            cloud_ ? cloud_->links.newest_refresh_token(account->sub) : std::nullopt) {
      try {
        if (auto result = refresh_at_cloud(*kept)) {
          // The cloud's refresh token is dropped from the answer, so the client keeps using its
          // local token and the link stays on this path.
          result->erase("RefreshToken");  // the client keeps this session's
          return answer_with(std::move(*result));
        }
      } catch (const CognitoError&) {
        // refresh_at_cloud ended only the session bound to the kept token. This local session is a
        // different one, so it is revoked here before the refusal goes on.
        sessions_.revoke_session(session->session_id);
        throw;
      }
    }
    // Reached when there is no cloud, no kept token, or the cloud is unreachable. The empty
    // refresh token leaves RefreshToken out of the answer.
    return answer_with(authentication_result(*account, session->session_id, ""));
  }
  // The cloud's own refresh token, which the client holds after an online
  // sign-in here.
  const auto kept = cloud_ ? cloud_->links.find_refresh_token(refresh_token) : std::nullopt;
  if (!kept) throw not_authorized("Invalid Refresh Token");
  // Online, the cloud's result is returned as is, including any rotated refresh token.
  if (auto result = refresh_at_cloud(*kept)) return answer_with(std::move(*result));
  const auto account = accounts_.find_by_sub(kept->sub);
  if (!account) throw not_authorized("Invalid Refresh Token");
  // Offline: this service's tokens with the same `sub`, all of them naming
  // one session, which a sign-out of this refresh token ends.
  std::string session_id;
  {
    // The lock makes concurrent offline refreshes of one cloud token share a session instead of
    // each creating one. The link is re-read under the lock because kept was read before it and
    // may be stale.
    const std::scoped_lock lock(offline_session_mutex_);
    const auto current = cloud_->links.find_refresh_token(refresh_token);
    if (current && !current->local_session_id.empty() &&
        sessions_.is_active(current->local_session_id)) {
      session_id = current->local_session_id;
    } else {
      // An unbound or ended session, for example after a sign-out, is replaced by a fresh one and
      // rebound to this token.
      session_id = sessions_.create(kept->sub).session_id;
      cloud_->links.bind_session(refresh_token, session_id);
    }
  }
  return answer_with(authentication_result(*account, session_id, ""));
}

nlohmann::json SigninService::authentication_result(const Account& account,
                                                    const std::string& session_id,
                                                    const std::string& refresh_token) {
  // Both tokens share these claims. For example, now = 1,000,000 gives iat 1,000,000 and exp
  // 1,003,600. origin_jti is the session id that trusted_issuer checks.
  const auto now = unix_now();
  const nlohmann::json common = {{"sub", account.sub},
                                 {"iss", settings_.issuer},
                                 {"origin_jti", session_id},
                                 {"event_id", random_uuid()},
                                 {"auth_time", now},
                                 {"iat", now},
                                 {"exp", now + kTokenLifetimeSeconds}};
  nlohmann::json id_claims = common;
  // The id token is addressed to the client through aud; the access token names it through
  // client_id instead.
  id_claims.update({{"token_use", "id"},
                    {"aud", settings_.client_id},
                    {"cognito:username", account.email},
                    {"email", account.email},
                    {"email_verified", true},
                    {"jti", random_uuid()}});
  nlohmann::json access_claims = common;
  access_claims.update({{"token_use", "access"},
                        {"client_id", settings_.client_id},
                        {"username", account.email},
                        {"scope", "aws.cognito.signin.user.admin"},
                        {"jti", random_uuid()}});
  nlohmann::json result = {{"AccessToken", sign_jwt(access_claims, signing_key_)},
                           {"IdToken", sign_jwt(id_claims, signing_key_)},
                           {"ExpiresIn", kTokenLifetimeSeconds},
                           {"TokenType", "Bearer"}};
  // A refresh token is returned only at sign-in; local refreshes pass "" and leave the client's
  // token in place.
  if (!refresh_token.empty()) result["RefreshToken"] = refresh_token;
  return result;
}

VerifiedToken SigninService::verify_access_token(const nlohmann::json& body) const {
  const std::string token = text_field(body, "AccessToken");
  if (token.empty()) throw invalid_parameter("Missing required parameter AccessToken");
  // Only access tokens are accepted; an id token presented here is refused.
  auto outcome = verifier_.verify(token, TokenUse::access_only);
  if (!outcome.token) {
    // A signed-out session is reported as revoked. Every other refusal, such as a bad signature or
    // expiry, reads as invalid.
    throw not_authorized(outcome.refusal == "The session has been signed out"
                             ? "Access Token has been revoked"
                             : "Invalid Access Token");
  }
  return std::move(*outcome.token);
}

bool SigninService::from_cloud(const VerifiedToken& token) const {
  // False whenever no cloud is set, even if the token's iss matches.
  return cloud_ && text_field(token.claims, "iss") == cloud_->issuer.issuer;
}

// Stored link attributes come first, so loading a session works offline. An unlinked cloud token
// is sent to the cloud, and an unreachable cloud reads as an unknown user. A local token is
// answered from the local account.
nlohmann::json SigninService::get_user(const nlohmann::json& body) {
  const auto token = verify_access_token(body);
  if (cloud_) {
    // Answered here, so that loading the session works without the cloud.
    if (const auto link = cloud_->links.find_by_sub(token.sub)) {
      return {{"Username", link->username}, {"UserAttributes", link->attributes}};
    }
    if (from_cloud(token)) {
      try {
        return cloud_->identity.get_user(text_field(body, "AccessToken"));
      } catch (const CloudIdentityUnreachable&) {
        throw CognitoError{"UserNotFoundException", "User does not exist."};
      }
    }
  }
  const auto account = accounts_.find_by_sub(token.sub);
  if (!account) throw CognitoError{"UserNotFoundException", "User does not exist."};
  return {{"Username", account->email},
          {"UserAttributes", nlohmann::json::array({
                                 {{"Name", "sub"}, {"Value", account->sub}},
                                 {{"Name", "email"}, {"Value", account->email}},
                                 {{"Name", "email_verified"}, {"Value", "true"}},
                             })}};
}

// The cloud is told when the token is its own. When that fails or the token is local, each kept
// refresh token is revoked one by one, at best effort. Local sessions always end.
nlohmann::json SigninService::global_sign_out(const nlohmann::json& body) {
  const auto token = verify_access_token(body);
  if (cloud_) {
    // The cloud hears of it when it can; this computer stops acting for the
    // user either way.
    bool told = false;
    if (from_cloud(token)) {
      try {
        cloud_->identity.global_sign_out(text_field(body, "AccessToken"));
        told = true;
      } catch (const CloudIdentityUnreachable&) {
      } catch (const CognitoError&) {
      }
    }
    // The kept tokens are forgotten whether or not the cloud heard, so nothing here can renew them
    // afterwards.
    for (const auto& kept : cloud_->links.forget_refresh_tokens(token.sub)) {
      if (!told) revoke_at_cloud(kept.refresh_token);
    }
  }
  // Ending every session of the sub also voids all access and id tokens issued with those
  // sessions.
  sessions_.revoke_all(token.sub);
  return nlohmann::json::object();
}

nlohmann::json SigninService::revoke_token(const nlohmann::json& body) {
  check_client(body);
  const std::string token = text_field(body, "Token");
  if (token.empty()) throw invalid_parameter("Missing required parameter Token");
  // A sign-out on this computer with the cloud's refresh token: the cloud
  // hears of it when it can, and nothing here acts on it any more.
  if (const auto kept = cloud_ ? cloud_->links.find_refresh_token(token) : std::nullopt) {
    revoke_at_cloud(token);
    cloud_->links.forget_refresh_token(token);
    if (!kept->local_session_id.empty()) sessions_.revoke_session(kept->local_session_id);
  }
  // Always run, which covers local refresh tokens. An unknown token raises no error here.
  sessions_.revoke_refresh_token(token);
  return nlohmann::json::object();
}

void SigninService::act_for_cloud(Cloud cloud) {
  // The cloud's issuer is trusted before cloud_ is set. Handlers read cloud_ without a lock, so
  // this must run before any request is served.
  verifier_.trust(cloud.issuer);
  cloud_ = std::make_unique<Cloud>(std::move(cloud));
}

std::optional<SigninService::CloudToken> SigninService::renew_cloud_token(
    const std::string& user_sub) {
  if (!cloud_) return std::nullopt;
  const auto kept = cloud_->links.newest_refresh_token(user_sub);
  if (!kept) return std::nullopt;
  try {
    // A refusal is caught below. Inside refresh_at_cloud it has already forgotten the token and
    // ended its bound session, so the caller just sees nullopt.
    const auto result = refresh_at_cloud(*kept);
    if (!result) return std::nullopt;
    const auto parsed = parse_jwt(text_field(*result, "IdToken"));
    // The expiry is taken from the id token's exp claim, and only when it is an integer. Otherwise
    // no token is returned.
    if (!parsed || !parsed->claims.contains("exp") || !parsed->claims["exp"].is_number_integer()) {
      return std::nullopt;
    }
    return CloudToken{text_field(*result, "IdToken"), parsed->claims["exp"].get<std::int64_t>()};
  } catch (const CognitoError&) {
    return std::nullopt;
  }
}

std::vector<std::string> SigninService::users_with_cloud_refresh_token() const {
  // Empty when no cloud is set; otherwise the link store lists the users.
  if (!cloud_) return {};
  return cloud_->links.users_with_refresh_token();
}

// Checks run in order: the settings allow sign-up, the caller is loopback, the client matches, and
// the parameters are present. Any email attribute must normalise to the same value as the
// username. The store's refusals are mapped to protocol exceptions.
nlohmann::json SigninService::sign_up(const nlohmann::json& body, bool from_loopback) {
  if (!settings_.accepts_sign_up) {
    throw not_authorized("SignUp is not permitted for this user pool.");
  }
  // Anyone who can reach the port could otherwise make accounts on a server
  // bound to a wider address.
  if (!from_loopback) {
    throw not_authorized("Accounts can only be created on the computer that runs this server.");
  }
  check_client(body);
  const std::string username = text_field(body, "Username");
  const std::string password = text_field(body, "Password");
  if (username.empty()) throw invalid_parameter("Missing required parameter Username");
  if (password.empty()) throw invalid_parameter("Missing required parameter Password");
  // The e-mail is the user name; an email attribute may only repeat it.
  const auto attributes = body.find("UserAttributes");
  // A UserAttributes that is missing or not an array is ignored, as are attributes with other
  // names.
  if (attributes != body.end() && attributes->is_array()) {
    for (const auto& attribute : *attributes) {
      if (text_field(attribute, "Name") == "email" &&
          normalise_email(text_field(attribute, "Value")) != normalise_email(username)) {
        throw invalid_parameter("The email attribute must be the same as the user name.");
      }
    }
  }
  try {
    const Account account = accounts_.add(username, password);
    log_line("local account created by sign-up");
    return {{"UserConfirmed", true}, {"UserSub", account.sub}};
  } catch (const AccountRefusal& refusal) {
    switch (refusal.reason()) {
      case AccountRefusal::Reason::malformed_email:
        throw invalid_parameter("Invalid email address format.");
      case AccountRefusal::Reason::short_password:
        throw CognitoError{"InvalidPasswordException",
                           "Password did not conform with policy: Password must have at least " +
                               std::to_string(kMinimumPasswordLength) + " characters."};
      case AccountRefusal::Reason::email_taken:
        throw CognitoError{"UsernameExistsException",
                           "An account with the given email already exists."};
    }
    // Reached only for a refusal reason outside the cases above; it passes the store's refusal on
    // unchanged.
    throw;
  }
}

}  // namespace keelory::server
