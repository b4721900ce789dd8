#include "accounts/signin_service.h"

#include "auth/jwt.h"
#include "core/http_error.h"
#include "core/random.h"
#include "core/server_log.h"
#include "core/time_text.h"

namespace keelory::server {
namespace {

constexpr std::int64_t kTokenLifetimeSeconds = 3600;
constexpr const char* kTargetPrefix = "AWSCognitoIdentityProviderService.";
constexpr const char* kWrongCredentials = "Incorrect username or password.";
constexpr const char* kLocked = "Password attempts exceeded";

using CognitoError = SigninService::Refusal;

CognitoError not_authorized(std::string message = kWrongCredentials) {
  return {"NotAuthorizedException", std::move(message)};
}
CognitoError invalid_parameter(std::string message) {
  return {"InvalidParameterException", std::move(message)};
}

std::string text_field(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

const nlohmann::json& object_field(const nlohmann::json& object, const char* name) {
  static const nlohmann::json empty = nlohmann::json::object();
  if (!object.is_object()) return empty;
  const auto found = object.find(name);
  return found != object.end() && found->is_object() ? *found : empty;
}

Response protocol_answer(const nlohmann::json& body, int status = 200) {
  Response response = Response::json(body, status);
  response.content_type = "application/x-amz-json-1.1";
  return response;
}

}  // namespace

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
      pending_(challenge_limits),
      attempts_(attempt_limits) {
  verifier_.trust(trusted_issuer());
}

TrustedIssuer SigninService::trusted_issuer() const {
  const RsaKey key = signing_key_;
  const std::string kid = key_id_;
  AuthSessionStore& sessions = sessions_;
  return {settings_.issuer, settings_.client_id,
          [key, kid](const std::string& wanted) -> std::optional<RsaKey> {
            if (wanted != kid) return std::nullopt;
            return key;
          },
          [&sessions](const nlohmann::json& claims) -> std::optional<std::string> {
            const auto found = claims.find("origin_jti");
            if (found == claims.end() || !found->is_string() ||
                !sessions.is_active(found->get<std::string>())) {
              return "The session has been signed out";
            }
            return std::nullopt;
          }};
}

nlohmann::json SigninService::key_set() const {
  return {{"keys", nlohmann::json::array({signing_key_.public_jwk()})}};
}

void SigninService::add_routes(Router& router) {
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
      return protocol_answer(call(target.substr(std::string(kTargetPrefix).size()), body,
                                  {request.peer_address, request.from_loopback()}));
    } catch (const CognitoError& error) {
      return protocol_answer({{"__type", error.type}, {"message", error.message}}, 400);
    }
  };
  router.add("POST", IdentitySettings::kEndpointPath, Access::public_route, handler);
  router.add("POST", std::string(IdentitySettings::kEndpointPath) + "/", Access::public_route,
             handler);
  router.add("GET",
             std::string(IdentitySettings::kEndpointPath) + "/" + settings_.pool_id +
                 "/.well-known/jwks.json",
             Access::public_route, [this](const Request&) { return Response::json(key_set()); });
}

nlohmann::json SigninService::call(const std::string& operation, const nlohmann::json& body,
                                   const Caller& caller) {
  if (operation == "InitiateAuth") return initiate_auth(body, caller);
  if (operation == "SignUp") return sign_up(body, caller.loopback);
  if (operation == "RespondToAuthChallenge") return respond_to_auth_challenge(body, caller);
  if (operation == "GetTokensFromRefreshToken") {
    check_client(body);
    return refresh({{"REFRESH_TOKEN", text_field(body, "RefreshToken")}});
  }
  if (operation == "GetUser") return get_user(body);
  if (operation == "GlobalSignOut") return global_sign_out(body);
  if (operation == "RevokeToken") return revoke_token(body);
  throw CognitoError{"UnknownOperationException", "Unknown operation " + operation};
}

void SigninService::check_client(const nlohmann::json& body) const {
  const std::string client = text_field(body, "ClientId");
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
  if (flow == "REFRESH_TOKEN_AUTH" || flow == "REFRESH_TOKEN") return refresh(parameters);
  throw invalid_parameter("Auth flow " + flow + " is not supported by this user pool.");
}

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
  if (BigNum::mod(A, srp::prime()).is_zero()) throw invalid_parameter("SRP_A is invalid");

  const std::string user_id = normalise_email(username);
  if (attempts_.locked(user_id, caller.address)) throw not_authorized(kLocked);

  // An unknown user gets a challenge that looks like any other (a stable
  // salt, the decoy verifier), costs the same and fails at the answer, so
  // that nobody can probe which e-mail addresses have accounts. Both paths
  // make the decoy salt and read a verifier from hex.
  const auto account = accounts_.find_by_email(username);
  Bytes decoy_salt = hmac_sha256(decoy_secret_, to_bytes(user_id));
  decoy_salt.resize(16);
  std::string salt_hex = hex_encode(srp::padded(BigNum::from_bytes(decoy_salt)));
  if (account) salt_hex = account->salt_hex;
  const BigNum verifier = BigNum::from_hex(account ? account->verifier_hex : decoy_verifier_hex_);
  PendingChallenge challenge{account ? account->email : user_id,
                             account ? account->sub : std::string(),
                             A,
                             srp::server_ephemeral(verifier),
                             verifier,
                             base64url_encode(random_bytes(32))};
  const std::string secret_block = base64_encode(random_bytes(64));
  nlohmann::json answer = {{"ChallengeName", "PASSWORD_VERIFIER"},
                           {"ChallengeParameters",
                            {{"SALT", salt_hex},
                             {"SRP_B", challenge.ephemeral.B.to_hex()},
                             {"SECRET_BLOCK", secret_block},
                             {"USER_ID_FOR_SRP", challenge.user_id},
                             {"USERNAME", challenge.user_id}}},
                           {"Session", challenge.session}};
  pending_.add(secret_block, caller.address, std::move(challenge));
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
  const std::optional<PendingChallenge> challenge = pending_.take(secret_block);
  if (!challenge) throw not_authorized("Invalid session for the user, session is expired.");
  // Challenges fetched before a lock do not get round it.
  const std::string attempt_key = normalise_email(challenge->user_id);
  if (attempts_.locked(attempt_key, caller.address)) throw not_authorized(kLocked);
  const std::string session = text_field(body, "Session");
  if (!session.empty() && session != challenge->session) {
    throw not_authorized("Invalid session for the user.");
  }
  Bytes secret_bytes;
  if (!base64_decode(secret_block, secret_bytes)) throw not_authorized();
  Bytes key;
  try {
    key = srp::server_session_key(challenge->A, challenge->ephemeral, challenge->verifier);
  } catch (const std::invalid_argument&) {
    throw not_authorized();
  }
  const std::string expected =
      srp::claim_signature(key, settings_.pool_name(), challenge->user_id, secret_bytes, timestamp);
  if (!constant_time_equal(expected, signature) || challenge->sub.empty()) {
    attempts_.failed(attempt_key, caller.address);
    log_line("sign-in refused for a local account");
    throw not_authorized();
  }
  attempts_.succeeded(attempt_key, caller.address);
  const auto account = accounts_.find_by_sub(challenge->sub);
  if (!account) throw not_authorized();
  const auto created = sessions_.create(account->sub);
  return {{"AuthenticationResult",
           authentication_result(*account, created.session_id, created.refresh_token)},
          {"ChallengeParameters", nlohmann::json::object()}};
}

nlohmann::json SigninService::refresh(const nlohmann::json& parameters) {
  const std::string refresh_token = text_field(parameters, "REFRESH_TOKEN");
  if (refresh_token.empty()) throw invalid_parameter("Missing required parameter REFRESH_TOKEN");
  const auto session = sessions_.find_by_refresh_token(refresh_token);
  if (!session) throw not_authorized("Invalid Refresh Token");
  const auto account = accounts_.find_by_sub(session->user_sub);
  if (!account) throw not_authorized("Invalid Refresh Token");
  return {{"AuthenticationResult", authentication_result(*account, session->session_id, "")},
          {"ChallengeParameters", nlohmann::json::object()}};
}

nlohmann::json SigninService::authentication_result(const Account& account,
                                                    const std::string& session_id,
                                                    const std::string& refresh_token) {
  const auto now = unix_now();
  const nlohmann::json common = {{"sub", account.sub},
                                 {"iss", settings_.issuer},
                                 {"origin_jti", session_id},
                                 {"event_id", random_uuid()},
                                 {"auth_time", now},
                                 {"iat", now},
                                 {"exp", now + kTokenLifetimeSeconds}};
  nlohmann::json id_claims = common;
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
  if (!refresh_token.empty()) result["RefreshToken"] = refresh_token;
  return result;
}

VerifiedToken SigninService::verify_access_token(const nlohmann::json& body) const {
  const std::string token = text_field(body, "AccessToken");
  if (token.empty()) throw invalid_parameter("Missing required parameter AccessToken");
  auto outcome = verifier_.verify(token, TokenUse::access_only);
  if (!outcome.token) {
    throw not_authorized(outcome.refusal == "The session has been signed out"
                             ? "Access Token has been revoked"
                             : "Invalid Access Token");
  }
  return std::move(*outcome.token);
}

nlohmann::json SigninService::get_user(const nlohmann::json& body) {
  const auto token = verify_access_token(body);
  const auto account = accounts_.find_by_sub(token.sub);
  if (!account) throw CognitoError{"UserNotFoundException", "User does not exist."};
  return {{"Username", account->email},
          {"UserAttributes", nlohmann::json::array({
                                 {{"Name", "sub"}, {"Value", account->sub}},
                                 {{"Name", "email"}, {"Value", account->email}},
                                 {{"Name", "email_verified"}, {"Value", "true"}},
                             })}};
}

nlohmann::json SigninService::global_sign_out(const nlohmann::json& body) {
  const auto token = verify_access_token(body);
  sessions_.revoke_all(token.sub);
  return nlohmann::json::object();
}

nlohmann::json SigninService::revoke_token(const nlohmann::json& body) {
  check_client(body);
  const std::string token = text_field(body, "Token");
  if (token.empty()) throw invalid_parameter("Missing required parameter Token");
  sessions_.revoke_refresh_token(token);
  return nlohmann::json::object();
}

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
    throw;
  }
}

}  // namespace keelory::server
