// The local sign-in service's defences, called directly: what unknown and
// real user names cost, bounded pending challenges, and locks after failed
// passwords, with the state in memory and in a shared database. Clocks are
// faked where time matters.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <tuple>
#include <utility>

#include "accounts/shared_attempts.h"
#include "accounts/shared_challenges.h"
#include "accounts/signin_service.h"
#include "auth/srp.h"
#include "core/random.h"
#include "store/testing/postgres_server.h"

using namespace keelory::server;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Time as the test moves it, read through either kind of clock.
class FakeClock {
 public:
  std::chrono::steady_clock::time_point steady() const {
    return std::chrono::steady_clock::time_point(now);
  }
  std::chrono::system_clock::time_point wall() const {
    return std::chrono::system_clock::time_point(now);
  }
  std::chrono::milliseconds now{};
};

PendingChallenge challenge_for(const std::string& user_id) {
  return {user_id,
          "",
          BigNum::from_word(1),
          {BigNum::from_word(1), BigNum::from_word(2)},
          BigNum::from_word(3),
          "session"};
}

// A new database for `place` ("sqlite" or "postgres"): its connection
// string, empty for SQLite (a file in the data folder). One PostgreSQL for
// the whole test process: initdb is the slow part.
std::string database_for(const std::string& place) {
  if (place != "postgres") return {};
  static const auto server = std::make_unique<keelory::server::testing::PostgresServer>();
  return server->create_database("signin_" + random_hex(6));
}

void migrate(DataFolder& folder) {
  MigrationSet migrations;
  migrations.add(accounts_migrations());
  auto db = folder.connect();
  migrations.apply(db);
}

// The sign-in state where it can live: this process's memory (one server),
// or the database that several instances share.
class SigninStateTest : public ::testing::TestWithParam<std::string> {
 protected:
  SigninStateTest() {
    if (GetParam() == "memory") return;
    root_ = std::filesystem::temp_directory_path() / ("keelory-signin-state-" + random_hex(6));
    url_ = database_for(GetParam());
    folder_ = std::make_unique<DataFolder>(root_ / "first", url_);
    migrate(*folder_);
  }
  ~SigninStateTest() override {
    folder_.reset();
    other_.reset();
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }

  // Another instance's view of the same database (SQLite: the same file).
  DataFolder& other_instance() {
    if (!other_) {
      other_ =
          std::make_unique<DataFolder>(url_.empty() ? root_ / "first" : root_ / "second", url_);
    }
    return *other_;
  }

  std::unique_ptr<ChallengeStore> challenges(ChallengeLimits limits) {
    if (!folder_) {
      return std::make_unique<PendingChallenges>(limits, [this] { return clock_.steady(); });
    }
    return challenges_at(*folder_, limits);
  }
  std::unique_ptr<ChallengeStore> challenges_at(DataFolder& folder, ChallengeLimits limits) {
    return std::make_unique<SharedChallenges>(folder, limits, [this] { return clock_.wall(); });
  }
  std::unique_ptr<AttemptStore> attempts(AttemptLimits limits) {
    if (!folder_) {
      return std::make_unique<PasswordAttempts>(limits, [this] { return clock_.steady(); });
    }
    return attempts_at(*folder_, limits);
  }
  std::unique_ptr<AttemptStore> attempts_at(DataFolder& folder, AttemptLimits limits) {
    return std::make_unique<SharedAttempts>(folder, limits, [this] { return clock_.wall(); });
  }

  FakeClock clock_;
  std::filesystem::path root_;
  std::string url_;
  std::unique_ptr<DataFolder> folder_;
  std::unique_ptr<DataFolder> other_;
};

INSTANTIATE_TEST_SUITE_P(Everywhere, SigninStateTest,
                         ::testing::Values("memory", "sqlite", "postgres"),
                         [](const auto& place) { return place.param; });

TEST_P(SigninStateTest, InstancesOnOneDatabaseShareChallengesAndFailureCounts) {
  if (!folder_) GTEST_SKIP() << "memory belongs to one server";
  const ChallengeLimits challenge_limits{.lifetime = 180s, .per_user = 2};
  const auto here = challenges_at(*folder_, challenge_limits);
  const auto there = challenges_at(other_instance(), challenge_limits);
  // Made by one, answered at the other, once.
  here->add("s1", "10.0.0.9", challenge_for("alice@example.com"));
  EXPECT_TRUE(there->take("s1"));
  EXPECT_FALSE(here->take("s1"));
  // The bounds count what every instance made.
  here->add("s2", "10.0.0.9", challenge_for("alice@example.com"));
  there->add("s3", "10.0.0.9", challenge_for("alice@example.com"));
  here->add("s4", "10.0.0.9", challenge_for("alice@example.com"));
  EXPECT_FALSE(there->take("s2"));
  EXPECT_EQ(there->size(), 2u);

  // Guesses alternating between the instances count as one guesser's.
  const AttemptLimits attempt_limits{.free_failures = 3, .first_lock = 1s, .longest_lock = 8s};
  const auto counted_here = attempts_at(*folder_, attempt_limits);
  const auto counted_there = attempts_at(other_instance(), attempt_limits);
  for (int i = 0; i < 3; ++i) {
    (i % 2 == 0 ? counted_here : counted_there)->failed("alice@example.com", "10.0.0.9");
  }
  EXPECT_FALSE(counted_here->locked("alice@example.com", "10.0.0.9"));
  counted_there->failed("alice@example.com", "10.0.0.9");
  EXPECT_TRUE(counted_here->locked("alice@example.com", "10.0.0.9"));
  EXPECT_TRUE(counted_there->locked("alice@example.com", "10.0.0.9"));
  counted_here->succeeded("alice@example.com", "10.0.0.9");
  EXPECT_FALSE(counted_there->locked("alice@example.com", "10.0.0.9"));
}

TEST_P(SigninStateTest, ChallengesBoundedPerUserPerClientAndInTotalWithoutRefusingANewOne) {
  auto& clock = clock_;
  const auto table = challenges({.lifetime = 180s, .per_user = 2, .per_client = 3, .total = 5});
  // A stranger's flood for one name pushes out only that name's oldest.
  table->add("s1", "10.0.0.9", challenge_for("victim@example.com"));
  table->add("s2", "10.0.0.9", challenge_for("victim@example.com"));
  table->add("s3", "10.0.0.9", challenge_for("victim@example.com"));
  EXPECT_FALSE(table->take("s1"));
  // Per client: the stranger's fourth name pushes out his own oldest.
  table->add("s4", "10.0.0.9", challenge_for("a@example.com"));
  table->add("s5", "10.0.0.9", challenge_for("b@example.com"));
  EXPECT_FALSE(table->take("s2"));
  // Another client is not affected and is always answered, whole.
  PendingChallenge mine{"me@example.com",          "a-sub",
                        BigNum::random_bits(3072), srp::server_ephemeral(BigNum::from_word(7)),
                        BigNum::random_bits(3072), "my session"};
  table->add("mine", "10.0.0.1", mine);
  EXPECT_EQ(table->size(), 4u);
  const auto taken = table->take("mine");
  ASSERT_TRUE(taken);
  EXPECT_EQ(std::tie(taken->user_id, taken->sub, taken->session),
            std::tie(mine.user_id, mine.sub, mine.session));
  for (const auto& [got, wanted] :
       {std::pair{&taken->A, &mine.A}, std::pair{&taken->ephemeral.b, &mine.ephemeral.b},
        std::pair{&taken->ephemeral.B, &mine.ephemeral.B},
        std::pair{&taken->verifier, &mine.verifier}}) {
    EXPECT_EQ(got->to_hex(), wanted->to_hex());
  }
  EXPECT_FALSE(table->take("mine")) << "a challenge answers once";
  // In total: the oldest of all goes.
  for (int i = 0; i < 3; ++i)
    table->add("t" + std::to_string(i), "10.1.0." + std::to_string(i),
               challenge_for("c" + std::to_string(i) + "@example.com"));
  EXPECT_EQ(table->size(), 5u);
  EXPECT_FALSE(table->take("s3"));
  // Expiry.
  table->add("late", "10.0.0.2", challenge_for("d@example.com"));
  clock.now += 179s;
  table->add("later", "10.0.0.3", challenge_for("e@example.com"));
  clock.now += 2s;
  EXPECT_FALSE(table->take("late"));
  EXPECT_TRUE(table->take("later"));
}

TEST_P(SigninStateTest, FreeThenDoublingLocksPerNameAndClientUpToALimit) {
  auto& clock = clock_;
  const auto attempts_table = attempts({.free_failures = 3,
                                        .first_lock = 1s,
                                        .longest_lock = 8s,
                                        .forget_after = 60s,
                                        .tracked = 3});
  auto& attempts = *attempts_table;
  const std::string user = "alice@example.com";
  for (int i = 0; i < 3; ++i) attempts.failed(user, "stranger");
  EXPECT_FALSE(attempts.locked(user, "stranger"));
  // Each failure past the free ones locks for twice as long, capped.
  const std::chrono::seconds expected[] = {1s, 2s, 4s, 8s, 8s};
  for (const auto lock : expected) {
    attempts.failed(user, "stranger");
    EXPECT_TRUE(attempts.locked(user, "stranger"));
    clock.now += lock - 1ms;
    EXPECT_TRUE(attempts.locked(user, "stranger")) << lock.count();
    clock.now += 1ms;
    EXPECT_FALSE(attempts.locked(user, "stranger")) << lock.count();
  }
  // The stranger's failures lock nobody else out.
  EXPECT_FALSE(attempts.locked(user, "owner"));
  // Success clears the count; so does a quiet spell.
  attempts.succeeded(user, "stranger");
  for (int i = 0; i < 3; ++i) attempts.failed(user, "stranger");
  EXPECT_FALSE(attempts.locked(user, "stranger"));
  clock.now += 61s;
  attempts.failed(user, "stranger");
  EXPECT_FALSE(attempts.locked(user, "stranger"));
  // Bounded: many names keep at most `tracked` records, a locked one kept.
  for (int i = 0; i < 3; ++i) attempts.failed("x@example.com", "c");
  attempts.failed("x@example.com", "c");
  for (int i = 0; i < 10; ++i) attempts.failed("n" + std::to_string(i) + "@example.com", "c");
  EXPECT_TRUE(attempts.locked("x@example.com", "c"));
}

TEST_P(SigninStateTest, GuessesSpreadOverClientsLockTheNameEverywhereUpToTheSameLimit) {
  auto& clock = clock_;
  const auto attempts_table = attempts({.free_failures = 3,
                                        .free_account_failures = 8,
                                        .first_lock = 1s,
                                        .longest_lock = 8s,
                                        .forget_after = 60s});
  auto& attempts = *attempts_table;
  const std::string user = "alice@example.com";
  // Two guesses from each of four addresses: no address reaches its own lock.
  for (int i = 0; i < 8; ++i) attempts.failed(user, "10.0.0." + std::to_string(i / 2));
  EXPECT_FALSE(attempts.locked(user, "10.0.0.9"));
  // Each failure past the name's free ones, from any new address, locks the
  // name for every client, doubling up to the same limit.
  const std::chrono::seconds expected[] = {1s, 2s, 4s, 8s, 8s};
  int next_client = 10;
  for (const auto lock : expected) {
    attempts.failed(user, "10.0.0." + std::to_string(next_client++));
    EXPECT_TRUE(attempts.locked(user, "127.0.0.1")) << lock.count();
    EXPECT_FALSE(attempts.locked("bob@example.com", "127.0.0.1"));
    clock.now += lock - 1ms;
    EXPECT_TRUE(attempts.locked(user, "10.0.0." + std::to_string(next_client))) << lock.count();
    clock.now += 1ms;
    EXPECT_FALSE(attempts.locked(user, "10.0.0." + std::to_string(next_client))) << lock.count();
  }
  // The owner's success starts the name's count again.
  attempts.succeeded(user, "127.0.0.1");
  for (int i = 0; i < 8; ++i) attempts.failed(user, "10.1.0." + std::to_string(i / 2));
  EXPECT_FALSE(attempts.locked(user, "127.0.0.1"));
}

// The service on SQLite (its sign-in state in memory) and on PostgreSQL (in
// the database).
class SigninServiceTest : public ::testing::TestWithParam<std::string> {
 protected:
  SigninServiceTest()
      : root_(std::filesystem::temp_directory_path() / ("keelory-signin-" + random_hex(6))),
        folder_(root_, database_for(GetParam())),
        accounts_(folder_, "keelory"),
        sessions_(folder_) {
    migrate(folder_);
    accounts_.add("alice@example.com", "alice password");
    service_ = std::make_unique<SigninService>(
        IdentitySettings{"local_keelory", "keelory-desktop", "http://localhost:1/identity"},
        accounts_, sessions_, RsaKey::generate(), ChallengeLimits{},
        // Locks that outlast the test, so that nothing depends on its speed.
        AttemptLimits{.first_lock = 1h, .longest_lock = 1h});
  }
  ~SigninServiceTest() override { std::filesystem::remove_all(root_); }

  json initiate(const std::string& user, const BigNum& A, const std::string& client) {
    return service_->call("InitiateAuth",
                          {{"AuthFlow", "USER_SRP_AUTH"},
                           {"ClientId", "keelory-desktop"},
                           {"AuthParameters", {{"USERNAME", user}, {"SRP_A", A.to_hex()}}}},
                          {client, true});
  }

  // One whole sign-in as the identity client makes it; the refusal's
  // message, or "" when it succeeded.
  std::string sign_in(const std::string& user, const std::string& password,
                      const std::string& client = "127.0.0.1") {
    try {
      const BigNum a = BigNum::random_bits(256);
      const auto challenge = initiate(user, BigNum::mod_exp(srp::generator(), a, srp::prime()),
                                      client)["ChallengeParameters"];
      const std::string user_id = challenge["USER_ID_FOR_SRP"];
      const BigNum x = srp::private_value("keelory", user_id, password,
                                          BigNum::from_hex(challenge["SALT"].get<std::string>()));
      const Bytes key =
          srp::client_session_key(a, BigNum::from_hex(challenge["SRP_B"].get<std::string>()), x);
      Bytes secret;
      base64_decode(challenge["SECRET_BLOCK"].get<std::string>(), secret);
      const std::string timestamp = "Tue Sep 3 07:05:09 UTC 2024";
      service_->call("RespondToAuthChallenge",
                     {{"ChallengeName", "PASSWORD_VERIFIER"},
                      {"ClientId", "keelory-desktop"},
                      {"ChallengeResponses",
                       {{"USERNAME", user_id},
                        {"PASSWORD_CLAIM_SECRET_BLOCK", challenge["SECRET_BLOCK"]},
                        {"PASSWORD_CLAIM_SIGNATURE",
                         srp::claim_signature(key, "keelory", user_id, secret, timestamp)},
                        {"TIMESTAMP", timestamp}}}},
                     {client, true});
      return "";
    } catch (const SigninService::Refusal& refusal) {
      return refusal.type + ": " + refusal.message;
    }
  }

  std::filesystem::path root_;
  DataFolder folder_;
  AccountStore accounts_;
  AuthSessionStore sessions_;
  std::unique_ptr<SigninService> service_;
};

INSTANTIATE_TEST_SUITE_P(Engines, SigninServiceTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& engine) { return engine.param; });

TEST_P(SigninServiceTest, UnknownAndRealUserNamesCostTheSame) {
  const BigNum A = BigNum::mod_exp(srp::generator(), BigNum::random_bits(256), srp::prime());
  const auto cost = [&](const std::string& user) {
    const auto before = BigNum::mod_exp_count();
    const auto answer = initiate(user, A, "127.0.0.1");
    EXPECT_EQ(answer["ChallengeName"], "PASSWORD_VERIFIER");
    return BigNum::mod_exp_count() - before;
  };
  EXPECT_EQ(cost("nobody@example.com"), cost("alice@example.com"));
  EXPECT_EQ(cost("someone.else@example.com"), cost("Alice@Example.com"));
}

TEST_P(SigninServiceTest, AFloodOfUnansweredChallengesKeepsNobodyOut) {
  const BigNum A = BigNum::mod_exp(srp::generator(), BigNum::random_bits(256), srp::prime());
  for (int i = 0; i < 1000; ++i) {
    initiate(i % 2 == 0 ? "alice@example.com" : "n" + std::to_string(i) + "@example.com", A,
             i % 3 == 0 ? "127.0.0.1" : "10.0.0." + std::to_string(i % 250));
  }
  EXPECT_EQ(sign_in("alice@example.com", "alice password"), "");
}

TEST_P(SigninServiceTest, RepeatedWrongPasswordsLockThatNameForThatClientOnly) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sign_in("alice@example.com", "guess " + std::to_string(i), "10.0.0.9"),
              "NotAuthorizedException: Incorrect username or password.");
  }
  EXPECT_EQ(sign_in("alice@example.com", "guess 5", "10.0.0.9"),
            "NotAuthorizedException: Incorrect username or password.");
  // Locked now, even with the right password; unknown names the same way.
  EXPECT_EQ(sign_in("alice@example.com", "alice password", "10.0.0.9"),
            "NotAuthorizedException: Password attempts exceeded");
  for (int i = 0; i < 6; ++i) sign_in("nobody@example.com", "guess", "10.0.0.9");
  EXPECT_EQ(sign_in("nobody@example.com", "guess", "10.0.0.9"),
            "NotAuthorizedException: Password attempts exceeded");
  // The owner elsewhere is not locked out by the stranger.
  EXPECT_EQ(sign_in("alice@example.com", "alice password", "127.0.0.1"), "");
}

TEST_P(SigninServiceTest, WrongPasswordsSpreadOverManyAddressesLockTheNameEverywhere) {
  // Three guesses from each of seven addresses: no address is locked itself.
  for (int i = 0; i < 21; ++i) {
    EXPECT_EQ(sign_in("alice@example.com", "guess " + std::to_string(i),
                      "10.0.1." + std::to_string(i / 3)),
              "NotAuthorizedException: Incorrect username or password.");
  }
  EXPECT_EQ(sign_in("alice@example.com", "alice password", "10.0.2.1"),
            "NotAuthorizedException: Password attempts exceeded");
  EXPECT_EQ(sign_in("bob@example.com", "bob password", "10.0.2.1"),
            "NotAuthorizedException: Incorrect username or password.");
}

TEST_P(SigninServiceTest, ThePasswordItselfIsAcceptedOnlyFromThisMachineAndNeverOnASharedServer) {
  IdentitySettings desktop{"local_keelory", "keelory-desktop", "http://localhost:1/identity"};
  desktop.accepts_password_flow = true;
  SigninService desktop_service(desktop, accounts_, sessions_, RsaKey::generate());
  const auto attempt = [](SigninService& service, const std::string& password,
                          const SigninService::Caller& caller) -> std::string {
    try {
      const auto answer = service.call(
          "InitiateAuth",
          {{"AuthFlow", "USER_PASSWORD_AUTH"},
           {"ClientId", "keelory-desktop"},
           {"AuthParameters", {{"USERNAME", "alice@example.com"}, {"PASSWORD", password}}}},
          caller);
      return answer["AuthenticationResult"].contains("IdToken") ? "signed in" : answer.dump();
    } catch (const SigninService::Refusal& refusal) {
      return refusal.type + ": " + refusal.message;
    }
  };
  const std::string not_enabled =
      "InvalidParameterException: USER_PASSWORD_AUTH flow not enabled for this client";
  struct Case {
    SigninService* service;
    std::string password;
    SigninService::Caller caller;
    std::string expected;
  } cases[] = {
      {&desktop_service, "alice password", {"127.0.0.1", true}, "signed in"},
      {&desktop_service,
       "wrong password",
       {"127.0.0.1", true},
       "NotAuthorizedException: Incorrect username or password."},
      {&desktop_service, "alice password", {"10.0.0.9", false}, not_enabled},
      // A shared (cloud) server, even from its own machine.
      {service_.get(), "alice password", {"127.0.0.1", true}, not_enabled},
  };
  for (auto& c : cases) {
    EXPECT_EQ(attempt(*c.service, c.password, c.caller), c.expected) << c.caller.address;
  }
}

}  // namespace
