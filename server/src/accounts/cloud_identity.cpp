/*
 * A client for the cloud's JSON sign-in protocol: every operation goes through call, which posts
 * the body with the operation named in the X-Amz-Target header and sorts failures into
 * CloudIdentityUnreachable (no answer, 5xx, or an answer not in the protocol's form) or
 * SigninRefusal (a 4xx naming its own error type). sign_in runs the two-round SRP exchange;
 * refresh and sign_in both pass through result_of, which insists on an ID and access token.
 */
#include "accounts/cloud_identity.h"

#include <ctime>

#include "auth/outbound_http.h"
#include "auth/srp.h"

namespace keelory::server {
namespace {

// Long enough for a cloud at sea over a slow link, short enough that a
// sign-in without the cloud falls back to this computer within seconds.
constexpr long kConnectSeconds = 3;
constexpr long kTotalSeconds = 6;

// Answers an empty string for a non-object, a missing key or a non-string value, so callers treat
// "" as absent.
std::string text_of(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// "Tue Sep 3 07:05:09 UTC 2024": the day of the month without padding.
std::string srp_timestamp() {
  // %d would pad the day to "03", so the day comes from tm_mday instead; head holds "Tue Sep" and
  // tail "07:05:09 UTC 2024", both within their buffers.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char head[16];
  char tail[32];
  std::strftime(head, sizeof head, "%a %b", &utc);
  std::strftime(tail, sizeof tail, "%H:%M:%S UTC %Y", &utc);
  return std::string(head) + " " + std::to_string(utc.tm_mday) + " " + tail;
}

// A success without both tokens counts as an unusable answer, not as a refusal.
const nlohmann::json& result_of(const nlohmann::json& answer) {
  const auto found = answer.find("AuthenticationResult");
  if (found == answer.end() || !found->is_object() || text_of(*found, "IdToken").empty() ||
      text_of(*found, "AccessToken").empty()) {
    throw CloudIdentityUnreachable("the cloud's sign-in service sent no tokens");
  }
  return *found;
}

}  // namespace

// Example: pool id "region_Abc" gives pool name "Abc"; an id with no '_' is used whole.
CloudIdentity::CloudIdentity(std::string endpoint, std::string pool_id, std::string client_id)
    : endpoint_(std::move(endpoint)), client_id_(std::move(client_id)) {
  const auto underscore = pool_id.find('_');
  pool_name_ = underscore == std::string::npos ? pool_id : pool_id.substr(underscore + 1);
}

nlohmann::json CloudIdentity::call(const std::string& operation, const nlohmann::json& body) const {
  OutboundAnswer answer;
  try {
    OutboundRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.headers = {"Content-Type: application/x-amz-json-1.1",
                       "X-Amz-Target: AWSCognitoIdentityProviderService." + operation};
    request.body = body.dump();
    request.connect_seconds = kConnectSeconds;
    request.total_seconds = kTotalSeconds;
    // Caps the answer body at 256 KiB.
    request.max_bytes = 256 * 1024;
    answer = send_request(request);
  } catch (const NoAnswer& failure) {
    throw CloudIdentityUnreachable(failure.what());
  }
  // Parsing without exceptions yields a discarded value on bad JSON, which is_object rejects.
  const auto json = nlohmann::json::parse(answer.body, nullptr, false);
  if (answer.status == 200 && json.is_object()) return json;
  // Only an answer in the protocol's own form is the cloud saying no; a
  // proxy's error page or a 5xx means the service is not there now.
  std::string type = text_of(json, "__type");
  if (answer.status >= 400 && answer.status < 500 && !type.empty()) {
    // Keeps only the part after the last '#', so "prefix#NotAuthorizedException" becomes
    // "NotAuthorizedException".
    if (const auto hash = type.rfind('#'); hash != std::string::npos) type.erase(0, hash + 1);
    throw SigninRefusal{type, text_of(json, "message")};
  }
  throw CloudIdentityUnreachable("the cloud's sign-in service answered HTTP " +
                                 std::to_string(answer.status));
}

nlohmann::json CloudIdentity::sign_in(const std::string& username,
                                      const std::string& password) const {
  const auto ephemeral = srp::client_ephemeral();
  const auto challenge =
      call("InitiateAuth",
           {{"AuthFlow", "USER_SRP_AUTH"},
            {"ClientId", client_id_},
            {"AuthParameters", {{"USERNAME", username}, {"SRP_A", ephemeral.A.to_hex()}}}});
  // Any other challenge, or none, is a refusal the caller can show, since this client can answer
  // only PASSWORD_VERIFIER.
  if (text_of(challenge, "ChallengeName") != "PASSWORD_VERIFIER") {
    throw SigninRefusal{"NotAuthorizedException",
                        "The cloud asks for a sign-in step this app cannot take."};
  }
  const auto& parameters = challenge["ChallengeParameters"];
  const std::string user_id = text_of(parameters, "USER_ID_FOR_SRP");
  const std::string secret_block = text_of(parameters, "SECRET_BLOCK");
  Bytes secret;
  Bytes key;
  try {
    // An empty user id, bad base64 or bad hex all land in the catch below and are reported as the
    // service being unusable rather than a wrong password.
    if (user_id.empty() || !base64_decode(secret_block, secret)) throw std::invalid_argument("");
    const BigNum salt = BigNum::from_hex(text_of(parameters, "SALT"));
    const BigNum B = BigNum::from_hex(text_of(parameters, "SRP_B"));
    key = srp::client_session_key(ephemeral.a, B,
                                  srp::private_value(pool_name_, user_id, password, salt));
  } catch (const std::invalid_argument&) {
    throw CloudIdentityUnreachable("the cloud's sign-in service sent an unusable challenge");
  }
  // Taken once, because the same string must be signed into the claim and sent as TIMESTAMP.
  const std::string timestamp = srp_timestamp();
  nlohmann::json answer =
      call("RespondToAuthChallenge",
           {{"ChallengeName", "PASSWORD_VERIFIER"},
            {"ClientId", client_id_},
            {"Session", text_of(challenge, "Session")},
            {"ChallengeResponses",
             {{"USERNAME",
               text_of(parameters, "USERNAME").empty() ? user_id : text_of(parameters, "USERNAME")},
              {"PASSWORD_CLAIM_SECRET_BLOCK", secret_block},
              {"PASSWORD_CLAIM_SIGNATURE",
               srp::claim_signature(key, pool_name_, user_id, secret, timestamp)},
              {"TIMESTAMP", timestamp}}}});
  return result_of(answer);
}

nlohmann::json CloudIdentity::refresh(const std::string& refresh_token) const {
  return result_of(call("InitiateAuth", {{"AuthFlow", "REFRESH_TOKEN_AUTH"},
                                         {"ClientId", client_id_},
                                         {"AuthParameters", {{"REFRESH_TOKEN", refresh_token}}}}));
}

nlohmann::json CloudIdentity::get_user(const std::string& access_token) const {
  auto answer = call("GetUser", {{"AccessToken", access_token}});
  // Without an attribute array the answer is treated as unusable.
  if (!answer.contains("UserAttributes") || !answer["UserAttributes"].is_array()) {
    throw CloudIdentityUnreachable("the cloud's sign-in service sent no user attributes");
  }
  return answer;
}

void CloudIdentity::global_sign_out(const std::string& access_token) const {
  // The answer is discarded; only the exceptions from call matter.
  call("GlobalSignOut", {{"AccessToken", access_token}});
}

void CloudIdentity::revoke(const std::string& refresh_token) const {
  call("RevokeToken", {{"ClientId", client_id_}, {"Token", refresh_token}});
}

}  // namespace keelory::server
