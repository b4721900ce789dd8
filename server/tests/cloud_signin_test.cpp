// The desktop's sign-in service acting for a cloud's accounts, with two real
// keelory-api processes on loopback: a cloud (cloud role) and a desktop
// (local role) configured with it. The cloud is stopped to go offline.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "api_server_process.h"
#include "auth/jwt.h"

using json = nlohmann::json;

namespace {

constexpr const char* kEmail = "skipper@example.com";
constexpr const char* kPassword = "Correct horse 42";

std::map<std::string, std::string> cloud_env() {
  return {{"KEELORY_ROLE", "cloud"}, {"KEELORY_USER_POOL_ID", "cloud_fleet"}};
}

std::string issuer_of(const ApiServerProcess& cloud) {
  return "http://localhost:" + std::to_string(cloud.port()) + "/identity/cloud_fleet";
}

json claims_of(const std::string& token) {
  const auto parsed = keelory::server::parse_jwt(token);
  return parsed ? parsed->claims : json();
}

struct Answer {
  int status;
  json body;
};

Answer call(const ApiServerProcess& server, const std::string& operation, const json& body) {
  const auto answer = server.identity(operation, body.dump());
  return {answer.status, json::parse(answer.body)};
}

Answer password_sign_in(const ApiServerProcess& server, const std::string& email,
                        const std::string& password) {
  return call(server, "InitiateAuth",
              {{"AuthFlow", "USER_PASSWORD_AUTH"},
               {"ClientId", "keelory-desktop"},
               {"AuthParameters", {{"USERNAME", email}, {"PASSWORD", password}}}});
}

Answer refresh(const ApiServerProcess& server, const std::string& refresh_token) {
  return call(server, "InitiateAuth",
              {{"AuthFlow", "REFRESH_TOKEN_AUTH"},
               {"ClientId", "keelory-desktop"},
               {"AuthParameters", {{"REFRESH_TOKEN", refresh_token}}}});
}

std::string refusal(const Answer& answer) {
  return answer.status == 200
             ? std::string("accepted")
             : answer.body.value("__type", "") + ": " + answer.body.value("message", "");
}

int status_of(const ApiServerProcess& server, const std::string& method, const std::string& path,
              const std::string& token, const json& body = nullptr) {
  auto client = server.client();
  const httplib::Headers headers{{"Authorization", "Bearer " + token}};
  httplib::Result result = method == "GET" ? client.Get(path, headers)
                           : method == "PUT"
                               ? client.Put(path, headers, body.dump(), "application/json")
                               : client.Post(path, headers, body.dump(), "application/json");
  return result ? result->status : -1;
}

json get_json(const ApiServerProcess& server, const std::string& path, const std::string& token) {
  auto client = server.client();
  auto result = client.Get(path, {{"Authorization", "Bearer " + token}});
  return result && result->status == 200 ? json::parse(result->body) : json();
}

class CloudSigninTest : public ::testing::Test {
 protected:
  CloudSigninTest() : cloud_(std::make_unique<ApiServerProcess>(cloud_env())) {
    cloud_->add_user(kEmail, kPassword);
    cloud_issuer_ = issuer_of(*cloud_);
    desktop_ = std::make_unique<ApiServerProcess>(std::map<std::string, std::string>{
        {"KEELORY_CLOUD_API_URL", "http://127.0.0.1:" + std::to_string(cloud_->port())},
        {"KEELORY_TRUSTED_ISSUER", cloud_issuer_},
        {"KEELORY_AUTO_SYNC_SECONDS", "5"}});
  }

  void stop_cloud() { cloud_.reset(); }

  std::unique_ptr<ApiServerProcess> cloud_;
  std::string cloud_issuer_;
  std::unique_ptr<ApiServerProcess> desktop_;
};

TEST_F(CloudSigninTest, OneAccountOnlineAndOffline) {
  // Online: the cloud's tokens, for the cloud's user, valid at both services.
  const auto online = password_sign_in(*desktop_, kEmail, kPassword);
  ASSERT_EQ(online.status, 200) << online.body.dump();
  const auto& tokens = online.body["AuthenticationResult"];
  const std::string id_token = tokens["IdToken"];
  const std::string cloud_refresh = tokens["RefreshToken"];
  const json id_claims = claims_of(id_token);
  EXPECT_EQ(id_claims["iss"], cloud_issuer_);
  const std::string sub = id_claims["sub"];
  EXPECT_EQ(status_of(*cloud_, "GET", "/settings/", id_token), 200);
  EXPECT_EQ(status_of(*desktop_, "GET", "/settings/", id_token), 200);
  EXPECT_EQ(refusal(password_sign_in(*desktop_, kEmail, "not the password")),
            "NotAuthorizedException: Incorrect username or password.");
  // Another client signing in here (another window) leaves the first one's
  // refresh token working, online and offline.
  ASSERT_EQ(password_sign_in(*desktop_, kEmail, kPassword).status, 200);
  // Online refresh with the cloud's refresh token answers the cloud's tokens.
  const auto online_refresh = refresh(*desktop_, cloud_refresh);
  ASSERT_EQ(online_refresh.status, 200);
  EXPECT_EQ(claims_of(online_refresh.body["AuthenticationResult"]["IdToken"])["iss"],
            cloud_issuer_);

  stop_cloud();

  // An account that never signed in here cannot be checked without the
  // cloud, and is told so.
  EXPECT_EQ(refusal(password_sign_in(*desktop_, "deckhand@example.com", kPassword)),
            "NotAuthorizedException: The cloud service cannot be reached, and this account has "
            "not signed in on this computer yet. Sign in once while connected to use it offline.");
  // Offline: the same account signs in here, the same `sub` and e-mail.
  const auto offline = password_sign_in(*desktop_, "Skipper@Example.com", kPassword);
  ASSERT_EQ(offline.status, 200) << offline.body.dump();
  const std::string local_id = offline.body["AuthenticationResult"]["IdToken"];
  const json local_claims = claims_of(local_id);
  EXPECT_NE(local_claims["iss"], cloud_issuer_);
  EXPECT_EQ(local_claims["sub"], sub);
  EXPECT_EQ(local_claims["email"], kEmail);
  EXPECT_EQ(status_of(*desktop_, "GET", "/settings/", local_id), 200);
  // So does SRP, which the identity client of a plain local build uses.
  const json srp = json::parse(desktop_->sign_in(kEmail, kPassword));
  ASSERT_TRUE(srp.contains("IdToken")) << srp.dump();
  EXPECT_EQ(claims_of(srp["IdToken"])["sub"], sub);

  // The cloud's refresh token, held by the client since the online sign-in,
  // renews offline: local tokens of one session however often it is used.
  const auto first = refresh(*desktop_, cloud_refresh);
  const auto second = refresh(*desktop_, cloud_refresh);
  ASSERT_EQ(first.status, 200) << first.body.dump();
  ASSERT_EQ(second.status, 200);
  const json refreshed = claims_of(first.body["AuthenticationResult"]["IdToken"]);
  EXPECT_EQ(refreshed["sub"], sub);
  EXPECT_EQ(refreshed["origin_jti"],
            claims_of(second.body["AuthenticationResult"]["IdToken"])["origin_jti"]);
  EXPECT_EQ(status_of(*desktop_, "GET", "/settings/",
                      first.body["AuthenticationResult"]["IdToken"].get<std::string>()),
            200);
  // The local session's refresh token renews offline too.
  EXPECT_EQ(refresh(*desktop_, offline.body["AuthenticationResult"]["RefreshToken"]).status, 200);

  // The session load: attributes with the cloud's and the local access token.
  for (const std::string& access :
       {tokens["AccessToken"].get<std::string>(),
        offline.body["AuthenticationResult"]["AccessToken"].get<std::string>()}) {
    const auto user = call(*desktop_, "GetUser", {{"AccessToken", access}});
    ASSERT_EQ(user.status, 200) << user.body.dump();
    EXPECT_EQ(user.body["Username"], kEmail);
    json email;
    for (const auto& attribute : user.body["UserAttributes"]) {
      if (attribute["Name"] == "email") email = attribute["Value"];
    }
    EXPECT_EQ(email, kEmail);
  }

  // Wrong passwords offline are refused and, as for local accounts, locked
  // after five.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(refusal(password_sign_in(*desktop_, kEmail, "guess " + std::to_string(i))),
              "NotAuthorizedException: Incorrect username or password.");
  }
  EXPECT_EQ(refusal(password_sign_in(*desktop_, kEmail, kPassword)),
            "NotAuthorizedException: Password attempts exceeded");
}

TEST_F(CloudSigninTest, ASessionBegunWhileTheCloudHangsGetsCloudTokensOnceItAnswers) {
  ASSERT_EQ(password_sign_in(*desktop_, kEmail, kPassword).status, 200);
  // A cloud that takes the connection and never answers.
  ASSERT_EQ(kill(cloud_->pid(), SIGSTOP), 0);
  const auto offline = password_sign_in(*desktop_, kEmail, kPassword);
  ASSERT_EQ(kill(cloud_->pid(), SIGCONT), 0);
  ASSERT_EQ(offline.status, 200) << offline.body.dump();
  const auto& local = offline.body["AuthenticationResult"];
  EXPECT_NE(claims_of(local["IdToken"])["iss"], cloud_issuer_);

  const auto renewed = refresh(*desktop_, local["RefreshToken"]);
  ASSERT_EQ(renewed.status, 200) << renewed.body.dump();
  const std::string cloud_token = renewed.body["AuthenticationResult"]["IdToken"];
  EXPECT_EQ(claims_of(cloud_token)["iss"], cloud_issuer_);
  EXPECT_EQ(claims_of(cloud_token)["sub"], claims_of(local["IdToken"])["sub"]);
  EXPECT_FALSE(renewed.body["AuthenticationResult"].contains("RefreshToken"));
  EXPECT_EQ(status_of(*cloud_, "GET", "/settings/", cloud_token), 200);
}

TEST_F(CloudSigninTest, APasswordChangedInTheCloudReplacesTheKeptOneAtTheNextOnlineSignIn) {
  ASSERT_EQ(password_sign_in(*desktop_, kEmail, kPassword).status, 200);
  const std::string changed = "Another horse 43";
  const auto command = cloud_->run_command(
      std::string("user password ") + kEmail + " --password-stdin", changed + "\n");
  ASSERT_EQ(command.status, 0) << command.output;
  EXPECT_EQ(refusal(password_sign_in(*desktop_, kEmail, kPassword)),
            "NotAuthorizedException: Incorrect username or password.");
  ASSERT_EQ(password_sign_in(*desktop_, kEmail, changed).status, 200);

  stop_cloud();
  EXPECT_EQ(refusal(password_sign_in(*desktop_, kEmail, kPassword)),
            "NotAuthorizedException: Incorrect username or password.");
  EXPECT_EQ(password_sign_in(*desktop_, kEmail, changed).status, 200);
}

TEST_F(CloudSigninTest, AnAccountOfThisComputerWithTheSameEmailGivesWayOnlyWhenItHoldsNothing) {
  // Both e-mails exist in the cloud and as accounts of this computer; only
  // the second one has work of its own here.
  const std::string empty = "mate@example.com";
  const std::string busy = "bosun@example.com";
  for (const auto& email : {empty, busy}) {
    cloud_->add_user(email, kPassword);
    desktop_->add_user(email, "Local password 1");
  }
  const json busy_local = json::parse(desktop_->sign_in(busy, "Local password 1"));
  const std::string busy_token = busy_local["IdToken"];
  ASSERT_EQ(status_of(*desktop_, "POST", "/service-logs", busy_token,
                      {{"system", "Rigging"}, {"technician", "Crew"}, {"details", "Kept here."}}),
            201);
  std::map<std::string, std::string> cloud_subs;
  for (const auto& email : {empty, busy}) {
    const auto online = password_sign_in(*desktop_, email, kPassword);
    ASSERT_EQ(online.status, 200) << online.body.dump();
    cloud_subs[email] = claims_of(online.body["AuthenticationResult"]["IdToken"])["sub"];
  }
  stop_cloud();
  // The empty one became the cloud account: its password and `sub`.
  const auto mate = password_sign_in(*desktop_, empty, kPassword);
  ASSERT_EQ(mate.status, 200) << mate.body.dump();
  EXPECT_EQ(claims_of(mate.body["AuthenticationResult"]["IdToken"])["sub"], cloud_subs[empty]);
  EXPECT_EQ(password_sign_in(*desktop_, empty, "Local password 1").status, 400);
  // The busy one is kept as it was, with its work.
  EXPECT_EQ(password_sign_in(*desktop_, busy, kPassword).status, 400);
  const auto bosun = password_sign_in(*desktop_, busy, "Local password 1");
  ASSERT_EQ(bosun.status, 200);
  const std::string bosun_token = bosun.body["AuthenticationResult"]["IdToken"];
  EXPECT_EQ(claims_of(bosun_token)["sub"], claims_of(busy_token)["sub"]);
  EXPECT_EQ(get_json(*desktop_, "/service-logs", bosun_token).size(), 1u);
}

TEST_F(CloudSigninTest, SignOutEndsWhatIsKeptHereAndTheCloudSession) {
  // Two windows signed in here; one signs out, then the other globally.
  const auto first = password_sign_in(*desktop_, kEmail, kPassword);
  const auto second = password_sign_in(*desktop_, kEmail, kPassword);
  ASSERT_EQ(first.status, 200);
  ASSERT_EQ(second.status, 200);
  const std::string first_refresh = first.body["AuthenticationResult"]["RefreshToken"];
  const std::string second_refresh = second.body["AuthenticationResult"]["RefreshToken"];
  ASSERT_EQ(
      call(*desktop_, "RevokeToken", {{"ClientId", "keelory-desktop"}, {"Token", first_refresh}})
          .status,
      200);
  EXPECT_EQ(refusal(refresh(*cloud_, first_refresh)),
            "NotAuthorizedException: Invalid Refresh Token");
  EXPECT_EQ(refresh(*desktop_, second_refresh).status, 200);

  ASSERT_EQ(call(*desktop_, "GlobalSignOut",
                 {{"AccessToken", second.body["AuthenticationResult"]["AccessToken"]}})
                .status,
            200);
  EXPECT_EQ(refusal(refresh(*cloud_, second_refresh)),
            "NotAuthorizedException: Invalid Refresh Token");
  stop_cloud();
  for (const auto& token : {first_refresh, second_refresh}) {
    EXPECT_EQ(refusal(refresh(*desktop_, token)), "NotAuthorizedException: Invalid Refresh Token");
  }
  // The password still opens the account here.
  EXPECT_EQ(password_sign_in(*desktop_, kEmail, kPassword).status, 200);
}

TEST_F(CloudSigninTest, AutoSyncRenewsTheCloudTokenFromTheKeptRefreshToken) {
  // Signed in here once; the cloud token is never shown to the desktop's API.
  const auto online = password_sign_in(*desktop_, kEmail, kPassword);
  ASSERT_EQ(online.status, 200);
  const std::string cloud_token = online.body["AuthenticationResult"]["IdToken"];
  ASSERT_EQ(status_of(*cloud_, "PUT", "/settings/", cloud_token, {{"auto_sync", true}}), 200);
  ASSERT_EQ(
      status_of(
          *cloud_, "POST", "/service-logs", cloud_token,
          {{"system", "Engines"}, {"technician", "Office"}, {"details", "Logged in the office."}}),
      201);
  // Looked at with a token of this computer's own, which the background
  // sync cannot use.
  const json local = json::parse(desktop_->sign_in(kEmail, kPassword));
  ASSERT_TRUE(local.contains("IdToken")) << local.dump();
  const std::string local_token = local["IdToken"];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  json logs;
  while (std::chrono::steady_clock::now() < deadline) {
    logs = get_json(*desktop_, "/service-logs", local_token);
    if (logs.is_array() && !logs.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(logs.is_array() && logs.size() == 1) << logs.dump();
  EXPECT_EQ(logs[0]["details"], "Logged in the office.");
}

}  // namespace
