// The stores of a user's account, settings and conversations, on SQLite and
// on PostgreSQL: the same cases against each engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "accounts/account_store.h"
#include "accounts/cloud_links.h"
#include "accounts/signing_key.h"
#include "chathistory/chat_history_store.h"
#include "core/failure.h"
#include "core/random.h"
#include "settings/settings_store.h"
#include "store/testing/postgres_server.h"

using namespace keelory::server;
using json = nlohmann::json;

namespace {

// Each test runs once per engine name given as the parameter. The fixture builds a fresh data
// folder, and for "postgres" a fresh database as well, so no test sees another's data.
class UserStoresTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Members are initialised in declaration order, and these initialisers rely on it. root_ and
  // url_ (empty for SQLite) must both be ready before the DataFolder that takes them.
  UserStoresTest()
      : root_(std::filesystem::temp_directory_path() / ("keelory-user-stores-" + random_hex(6))),
        url_(GetParam() == "postgres" ? postgres().create_database("users_" + random_hex(6))
                                      : std::string()),
        folder_(std::make_unique<DataFolder>(root_ / "first", url_)) {
    // The migrations of all three stores go into one set and are applied once, before any store is
    // used.
    MigrationSet migrations;
    migrations.add(accounts_migrations());
    migrations.add(settings_migrations());
    migrations.add(chat_history_migrations());
    auto db = folder_->connect();
    migrations.apply(db);
  }
  ~UserStoresTest() override {
    // folder_ is reset first, so the DataFolder is gone before the directory it was built on is
    // removed.
    folder_.reset();
    std::filesystem::remove_all(root_);
  }

  // One PostgreSQL for the test process: initdb is the slow part.
  static keelory::server::testing::PostgresServer& postgres() {
    // A function-local static starts the server on first use and keeps it for the rest of the
    // process; each test still gets its own database through create_database.
    static keelory::server::testing::PostgresServer server;
    return server;
  }

  std::filesystem::path root_;
  std::string url_;
  std::unique_ptr<DataFolder> folder_;
};

// The name generator uses the engine string, so test names end in "sqlite" or "postgres".
INSTANTIATE_TEST_SUITE_P(BothEngines, UserStoresTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& engine) { return engine.param; });

TEST_P(UserStoresTest, ConversationsNewestFirstTheirExchangesInOrderSizedInBytes) {
  ChatHistoryStore chats(*folder_);
  // A nullopt session starts a new conversation and returns its id.
  const std::string older = chats.append_exchange("alice", std::nullopt, "Oil", "How often?",
                                                  "Every 250 hours.", json::array());
  const std::string newer = chats.append_exchange("alice", std::nullopt, "Impeller", "Which?",
                                                  "The raw-water one.", json::array());
  // Bob's conversation is there to show that listings and sizes stay per user.
  chats.append_exchange("bob", std::nullopt, "Bob's", "Hi", "Hello", json::array());
  // Made in the same second: the one made last comes first.
  auto sessions = chats.sessions("alice");
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].session_id, newer);
  // Passing an existing id appends to that conversation and returns the same id. The follow-up is
  // given an empty title.
  EXPECT_EQ(chats.append_exchange("alice", older, "", "And the filter?", "Ça aussi: 250 h.",
                                  json::array({{{"filename", "manual.pdf"}}})),
            older);
  const auto exchanges = chats.exchanges("alice", older);
  ASSERT_TRUE(exchanges);
  ASSERT_EQ(exchanges->size(), 2u);
  EXPECT_EQ((*exchanges)[1].reply, "Ça aussi: 250 h.");
  EXPECT_EQ((*exchanges)[1].references[0]["filename"], "manual.pdf");

  // Bytes of the UTF-8 text ("Ç" is two), titles counted once.
  const std::int64_t expected = std::string(
                                    "OilHow often?Every 250 hours.[]"
                                    "And the filter?Ça aussi: 250 h.")
                                    .size() +
                                json::array({{{"filename", "manual.pdf"}}}).dump().size() +
                                std::string("ImpellerWhich?The raw-water one.[]").size();
  EXPECT_EQ(chats.size_bytes("alice"), expected);

  // Another user's session is nobody else's to read, extend or delete.
  EXPECT_FALSE(chats.exchanges("bob", older));
  // Appending to someone else's session throws Failure.
  EXPECT_THROW(chats.append_exchange("bob", older, "", "Mine?", "No.", json::array()), Failure);
  EXPECT_FALSE(chats.delete_session("bob", older));
  EXPECT_TRUE(chats.delete_session("alice", older));
  EXPECT_FALSE(chats.exchanges("alice", older));
  // delete_all empties Alice's history but, as the last check shows, leaves Bob's session alone.
  chats.delete_all("alice");
  EXPECT_EQ(chats.size_bytes("alice"), 0);
  EXPECT_EQ(chats.sessions("bob").size(), 1u);
}

TEST_P(UserStoresTest, SettingsMergeOverTheDefaults) {
  SettingsStore settings(*folder_);
  EXPECT_EQ(settings.get("alice"), default_settings());
  // "made_up" is not a known setting and does not survive the merge.
  settings.merge("alice", {{"chat_max_tokens", 2048.0}, {"made_up", 1}});
  const auto merged = settings.merge("alice", {{"auto_sync", true}});
  // The stored 2048.0 compares equal to the integer 2048 under JSON number comparison.
  EXPECT_EQ(merged["chat_max_tokens"], 2048);
  EXPECT_EQ(merged["auto_sync"], true);
  EXPECT_FALSE(merged.contains("made_up"));
  // merge returns the same settings that get reads back later, and the second merge kept the keys
  // set by the first.
  EXPECT_EQ(settings.get("alice"), merged);
  // A user with nothing stored gets the defaults.
  EXPECT_EQ(settings.get("bob"), default_settings());
}

TEST_P(UserStoresTest, CloudRefreshTokensReplacedKeptNewestFirstAndForgotten) {
  AccountStore accounts(*folder_, "keelory");
  const auto account = accounts.add("skipper@example.com", "a long password");
  CloudLinkStore links(*folder_);
  const json attributes = json::array({{{"Name", "email"}, {"Value", "skipper@example.com"}}});
  // Saving kKeptPerUser + 2 tokens for one user pushes out the two oldest, token-0 and token-1.
  for (int i = 0; i < CloudLinkStore::kKeptPerUser + 2; ++i) {
    links.save(account.sub, "skipper", attributes, "token-" + std::to_string(i));
  }
  EXPECT_FALSE(links.find_refresh_token("token-1")) << "only the newest are kept";
  // The newest token is the one saved last, numbered kKeptPerUser + 1.
  EXPECT_EQ(links.newest_refresh_token(account.sub)->refresh_token,
            "token-" + std::to_string(CloudLinkStore::kKeptPerUser + 1));
  EXPECT_EQ(links.find_by_sub(account.sub)->attributes, attributes);

  // A renewed token takes the old one's place; one renewed into a token
  // already kept changes nothing.
  links.replace_refresh_token("token-2", "token-2b");
  EXPECT_FALSE(links.find_refresh_token("token-2"));
  EXPECT_TRUE(links.find_refresh_token("token-2b"));
  // token-4 is already kept, so renewing token-3 into it is ignored and token-3 stays.
  links.replace_refresh_token("token-3", "token-4");
  EXPECT_TRUE(links.find_refresh_token("token-3"));
  // Only users that still hold a refresh token are listed, here the one account.
  EXPECT_EQ(links.users_with_refresh_token(), std::vector<std::string>{account.sub});

  // After the replacement there are still kKeptPerUser tokens, and forgetting them returns every
  // one.
  EXPECT_EQ(links.forget_refresh_tokens(account.sub).size(),
            static_cast<std::size_t>(CloudLinkStore::kKeptPerUser));
  EXPECT_FALSE(links.newest_refresh_token(account.sub));
  EXPECT_TRUE(accounts.remove("skipper@example.com"));
  EXPECT_FALSE(links.find_by_sub(account.sub)) << "the link goes with the account";
}

TEST_P(UserStoresTest, OneSigningKeyPerDatabase) {
  const RsaKey key = load_or_create_signing_key(*folder_);
  EXPECT_EQ(load_or_create_signing_key(*folder_).key_id(), key.key_id());
  // Another instance: on PostgreSQL it shares the database's key; on
  // SQLite every server has its own folder and its own key file.
  DataFolder other(root_ / "second", url_);
  // An empty URL means the SQLite engine.
  if (url_.empty()) {
    EXPECT_TRUE(std::filesystem::exists(root_ / "first" / "keys" / "signing-key.pem"));
    EXPECT_NE(load_or_create_signing_key(other).key_id(), key.key_id());
  } else {
    // On PostgreSQL no key file is written to the folder.
    EXPECT_FALSE(std::filesystem::exists(root_ / "first" / "keys"));
    EXPECT_EQ(load_or_create_signing_key(other).key_id(), key.key_id());
  }
}

}  // namespace
