// Two cloud instances on one PostgreSQL database, as behind a load balancer
// that sends each request to either: real keelory-api processes, each with
// its own data folder. Whichever instance a request reaches, a user is the
// same user: the two steps of a sign-in may land on different instances, and
// a token one instance signed is accepted (and signed out) at the other.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <nlohmann/json.hpp>

#include "api_server_process.h"
#include "auth/srp.h"

using namespace keelory::server;
using json = nlohmann::json;

namespace {

constexpr const char* kEmail = "skipper@example.com";
constexpr const char* kPassword = "Correct horse 42";

struct Answer {
  int status;
  json body;
};

Answer call(const ApiServerProcess& server, const std::string& operation, const json& body) {
  const auto answer = server.identity(operation, body.dump());
  return {answer.status, json::parse(answer.body)};
}

// An SRP sign-in as the identity client makes it, its challenge asked of
// `first` and answered at `second`.
Answer sign_in_across(const ApiServerProcess& first, const ApiServerProcess& second,
                      const std::string& password) {
  const BigNum a = BigNum::random_bits(256);
  const BigNum A = BigNum::mod_exp(srp::generator(), a, srp::prime());
  const auto challenge = call(first, "InitiateAuth",
                              {{"AuthFlow", "USER_SRP_AUTH"},
                               {"ClientId", "keelory-desktop"},
                               {"AuthParameters", {{"USERNAME", kEmail}, {"SRP_A", A.to_hex()}}}});
  if (challenge.status != 200) return challenge;
  const auto& parameters = challenge.body["ChallengeParameters"];
  const std::string user_id = parameters["USER_ID_FOR_SRP"];
  const BigNum x = srp::private_value("keelory", user_id, password,
                                      BigNum::from_hex(parameters["SALT"].get<std::string>()));
  const Bytes key =
      srp::client_session_key(a, BigNum::from_hex(parameters["SRP_B"].get<std::string>()), x);
  Bytes secret;
  base64_decode(parameters["SECRET_BLOCK"].get<std::string>(), secret);
  const std::string timestamp = "Tue Sep 3 07:05:09 UTC 2024";
  return call(second, "RespondToAuthChallenge",
              {{"ChallengeName", "PASSWORD_VERIFIER"},
               {"ClientId", "keelory-desktop"},
               {"Session", challenge.body["Session"]},
               {"ChallengeResponses",
                {{"USERNAME", user_id},
                 {"PASSWORD_CLAIM_SECRET_BLOCK", parameters["SECRET_BLOCK"]},
                 {"PASSWORD_CLAIM_SIGNATURE",
                  srp::claim_signature(key, "keelory", user_id, secret, timestamp)},
                 {"TIMESTAMP", timestamp}}}});
}

int status_of(const httplib::Result& result) { return result ? result->status : -1; }

class FleetSigninTest : public ::testing::Test {
 protected:
  // Both started at once on a new database: each applies the schema and
  // looks for the signing key at the same moment.
  FleetSigninTest() {
    const std::map<std::string, std::string> env{
        {"KEELORY_ROLE", "cloud"},
        {"KEELORY_DATABASE_URL", ApiServerProcess::new_postgres_database()},
        // Behind a balancer the instances share the address users reach.
        {"KEELORY_PUBLIC_URL", "https://fleet.example"}};
    auto start = [&env] { return std::make_unique<ApiServerProcess>(env); };
    auto first = std::async(std::launch::async, start);
    auto second = std::async(std::launch::async, start);
    first_ = first.get();
    second_ = second.get();
    first_->add_user(kEmail, kPassword);
  }

  std::unique_ptr<ApiServerProcess> first_;
  std::unique_ptr<ApiServerProcess> second_;
};

TEST_F(FleetSigninTest, ASignInAndItsTokensWorkWhicheverInstanceEachRequestReaches) {
  // Both instances publish the one key the first to start made.
  const auto key_set = [](const ApiServerProcess& server) {
    const auto result = server.client().Get("/identity/local_keelory/.well-known/jwks.json");
    return result ? json::parse(result->body) : json();
  };
  ASSERT_EQ(key_set(*first_)["keys"].size(), 1u);
  EXPECT_EQ(key_set(*first_), key_set(*second_));

  // The challenge from one instance is answered at the other, in both
  // directions, and only once.
  const auto signed_in = sign_in_across(*first_, *second_, kPassword);
  ASSERT_EQ(signed_in.status, 200) << signed_in.body.dump();
  const json tokens = signed_in.body["AuthenticationResult"];
  EXPECT_EQ(sign_in_across(*second_, *first_, kPassword).status, 200);
  const auto wrong = sign_in_across(*second_, *first_, "not the password");
  EXPECT_EQ(wrong.body["__type"], "NotAuthorizedException") << wrong.body.dump();

  // A token signed by the second instance is accepted by both; what one
  // instance saved, the other answers.
  const auto bearer = ApiServerProcess::bearer(tokens.dump());
  auto first_client = first_->client();
  auto second_client = second_->client();
  ASSERT_EQ(status_of(first_client.Put("/settings/", bearer, R"({"chat_max_tokens": 2048})",
                                       "application/json")),
            200);
  const auto settings = second_client.Get("/settings/", bearer);
  ASSERT_EQ(status_of(settings), 200);
  EXPECT_EQ(json::parse(settings->body)["chat_max_tokens"], 2048);

  // Its refresh token works at the other instance; a sign-out at one ends
  // the session at both.
  const auto refreshed = call(*first_, "InitiateAuth",
                              {{"AuthFlow", "REFRESH_TOKEN_AUTH"},
                               {"ClientId", "keelory-desktop"},
                               {"AuthParameters", {{"REFRESH_TOKEN", tokens["RefreshToken"]}}}});
  ASSERT_EQ(refreshed.status, 200) << refreshed.body.dump();
  EXPECT_EQ(call(*first_, "GlobalSignOut", {{"AccessToken", tokens["AccessToken"]}}).status, 200);
  EXPECT_EQ(status_of(second_client.Get("/settings/", bearer)), 401);
  EXPECT_EQ(status_of(first_client.Get("/settings/", bearer)), 401);
}

}  // namespace
