// The ledger on both ends, without HTTP: what a desktop sends, how the cloud
// takes it, and how the desktop takes the cloud's changes.
#include "sync/cloud_feed.h"
#include "sync/local_ledger.h"
#include "sync/sync_kinds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "chathistory/chat_history_store.h"
#include "core/failure.h"
#include "core/random.h"
#include "maintenance/engine_hours_store.h"
#include "maintenance/maintenance_store.h"
#include "servicelogs/service_log_store.h"
#include "settings/settings_store.h"
#include "store/database.h"
#include "store/database_file_store.h"
#include "store/testing/postgres_server.h"

namespace keelory::server::sync {
namespace {

namespace fs = std::filesystem;
const std::string kUser = "sub-1";

MigrationSet module_migrations() {
  MigrationSet set;
  set.add(settings_migrations());
  set.add(documents_migrations());
  set.add(stored_file_migrations());
  set.add(maintenance::maintenance_migrations());
  set.add(maintenance::engine_hours_migrations());
  set.add(service_log_migrations());
  set.add(chat_history_migrations());
  return set;
}

// One copy of a user's data: this computer's or the cloud's, in a SQLite
// file or a PostgreSQL database (`database_url`) of its own.
struct Side {
  // `with_sync`: false for a copy whose rows were written before sync came
  // (SQLite only: a PostgreSQL database starts with every table as it is now).
  Side(const fs::path& root, const std::string& database_url, bool with_sync = true)
      : folder(root, database_url),
        documents(folder),
        feed(folder, documents),
        ledger(folder, documents) {
    auto db = folder.connect();
    module_migrations().apply(db);
    if (with_sync || !database_url.empty()) add_sync();
  }
  void add_sync() {
    MigrationSet set;
    set.add(sync_migrations());
    auto db = folder.connect();
    set.apply(db);
  }
  std::int64_t scalar(const std::string& sql) {
    auto db = folder.connect();
    auto query = db.prepare(sql);
    return query.step() ? query.integer(0) : -1;
  }
  DataFolder folder;
  DocumentStore documents;
  CloudFeed feed;      // the cloud's end
  LocalLedger ledger;  // this computer's end
};

// Every case on SQLite and on PostgreSQL (one server for the binary, a new
// database per side).
class SyncLedgerTest : public ::testing::TestWithParam<Dialect> {
 protected:
  static void SetUpTestSuite() {
    if (!server_) server_ = std::make_unique<testing::PostgresServer>();
  }
  static void TearDownTestSuite() { server_.reset(); }

  SyncLedgerTest()
      : root_(fs::temp_directory_path() /
              ("keelory-sync-" + std::to_string(::getpid()) + "-" + random_hex(6))) {}
  ~SyncLedgerTest() override { fs::remove_all(root_); }

  // Where a new side keeps its data: "" for a SQLite file in its folder.
  std::string database() const {
    return GetParam() == Dialect::postgres ? server_->create_database("t" + random_hex(6)) : "";
  }

  static std::unique_ptr<testing::PostgresServer> server_;
  fs::path root_;
};
std::unique_ptr<testing::PostgresServer> SyncLedgerTest::server_;

INSTANTIATE_TEST_SUITE_P(Dialects, SyncLedgerTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres),
                         [](const auto& test) {
                           return test.param == Dialect::postgres ? "postgres" : "sqlite";
                         });

TEST_P(SyncLedgerTest, RowsFromBeforeGetAnIdentityAndEveryLaterChangeAFreshRevision) {
  Side desk(root_ / "desk", database(), /*with_sync=*/false);
  ServiceLogStore logs(desk.folder);
  auto entry = logs.create(kUser, {0, "Engines", "Crew", "2026-12-01", "Oil changed"});
  desk.add_sync();

  auto pending = desk.ledger.pending(kUser);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].change.kind, "service_logs");
  EXPECT_TRUE(valid_sync_id(pending[0].change.sync_id));
  EXPECT_EQ(pending[0].change.data["details"], "Oil changed");
  EXPECT_EQ(pending[0].change.revision, 0) << "never seen by the cloud";

  desk.ledger.mark_pushed(kUser, pending[0], 7);
  EXPECT_TRUE(desk.ledger.pending(kUser).empty());
  entry.details = "Oil and filter changed";
  ASSERT_TRUE(logs.update(kUser, entry));
  pending = desk.ledger.pending(kUser);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].change.revision, 7) << "based on the cloud's revision";

  // A deletion of a record the cloud has travels as a tombstone.
  desk.ledger.mark_pushed(kUser, pending[0], 8);
  ASSERT_TRUE(logs.remove(kUser, entry.id));
  pending = desk.ledger.pending(kUser);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(pending[0].change.deleted);
  EXPECT_EQ(pending[0].change.revision, 8);
}

TEST_P(SyncLedgerTest, ARecordNamesItsDocumentByIdentitySoTheCloudLinksItsOwnCopy) {
  Side desk(root_ / "desk", database());
  Side cloud(root_ / "cloud", database());
  const std::string text = "Replace the impeller every 600 hours.";
  StoredDocument manual;
  manual.user_sub = kUser;
  manual.filename = "engine.txt";
  manual.file_type = "text/plain";
  // The cloud holds a document first, so its row ids differ from the desk's.
  StoredDocument other = manual;
  other.filename = "other.txt";
  cloud.documents.store(other, "Another manual.");
  const auto stored = desk.documents.store(manual, text);
  {
    auto db = desk.folder.connect();
    db.prepare(
          "INSERT INTO maintenance_records (user_sub, status, task, summary, interval,"
          " document_id, upload_date) VALUES (?1, 'confirmed', 'Impeller', '', '600 hours', ?2,"
          " '2026-12-01')")
        .bind(1, kUser)
        .bind(2, stored.id)
        .run();
  }

  const auto pending = desk.ledger.pending(kUser);
  ASSERT_EQ(pending.size(), 2u);
  ASSERT_EQ(pending[0].change.kind, "documents") << "documents go first";
  const auto& record = pending[1].change;
  EXPECT_FALSE(record.data.contains("document_id"));
  EXPECT_EQ(record.data["document_sync_id"], pending[0].change.sync_id);

  EXPECT_EQ(cloud.feed.apply_push(kUser, pending[0].change).outcome, "needs_file");
  const std::string bytes(text);
  EXPECT_EQ(cloud.feed.apply_push(kUser, pending[0].change, &bytes).outcome, "applied");
  EXPECT_EQ(cloud.feed.apply_push(kUser, record).outcome, "applied");
  const auto cloud_document =
      cloud.scalar("SELECT id FROM documents WHERE filename = 'engine.txt'");
  EXPECT_EQ(cloud.scalar("SELECT document_id FROM maintenance_records"), cloud_document);
  EXPECT_NE(cloud_document, stored.id);

  // Sent again because the answer was lost: the same content is no conflict.
  EXPECT_EQ(cloud.feed.apply_push(kUser, record).outcome, "applied");
}

TEST_P(SyncLedgerTest, AConversationChangedOnBothSidesIsKeptTwiceWithItsExchanges) {
  Side desk(root_ / "desk", database());
  Side cloud(root_ / "cloud", database());
  ChatHistoryStore desk_chats(desk.folder);
  ChatHistoryStore cloud_chats(cloud.folder);
  const auto session = cloud_chats.append_exchange(kUser, std::nullopt, "Impeller", "When?",
                                                   "Every 600 hours.", nlohmann::json::array());
  nlohmann::json conflicts = nlohmann::json::array();
  const auto no_files = [](const Change&) -> std::string { return ""; };
  auto feed = cloud.feed.changes_since(kUser, 0, 100);
  ASSERT_EQ(feed.changes.size(), 1u);
  EXPECT_EQ(desk.ledger.apply_from_cloud(kUser, feed.changes[0], no_files, conflicts),
            LocalLedger::Effect::applied);
  EXPECT_TRUE(desk.ledger.pending(kUser).empty()) << "taken from the cloud, nothing to send";

  // Both sides go on with the conversation.
  desk_chats.append_exchange(kUser, session, "", "And the gasket?", "With the impeller.",
                             nlohmann::json::array());
  cloud_chats.append_exchange(kUser, session, "", "Which pump?", "The raw water pump.",
                              nlohmann::json::array());
  feed = cloud.feed.changes_since(kUser, feed.next, 100);
  ASSERT_EQ(feed.changes.size(), 1u);
  EXPECT_EQ(desk.ledger.apply_from_cloud(kUser, feed.changes[0], no_files, conflicts),
            LocalLedger::Effect::conflict);
  ASSERT_EQ(conflicts.size(), 1u);

  EXPECT_EQ(desk.scalar("SELECT count(*) FROM chat_sessions"), 2);
  EXPECT_EQ(desk.scalar("SELECT count(*) FROM chat_exchanges"), 4)
      << "the cloud's two exchanges and the local copy's two";
  EXPECT_EQ(desk.scalar("SELECT count(*) FROM chat_sessions WHERE title LIKE "
                        "'%(conflicting copy)' AND sync_conflict_of IS NOT NULL"),
            1);
  const auto pending = desk.ledger.pending(kUser);
  ASSERT_EQ(pending.size(), 1u) << "the copy is sent next";
  EXPECT_EQ(pending[0].change.data["exchanges"].size(), 2u);
}

TEST_P(SyncLedgerTest, AChangeWhoseRecordMovedOnInTheCloudIsAConflictCarryingTheCloudsVersion) {
  Side cloud(root_ / "cloud", database());
  Change log{"service_logs",
             "abc123",
             0,
             false,
             {{"system", "Engines"},
              {"technician", "Crew"},
              {"date", "2026-12-01"},
              {"details", "First"}}};
  const auto first = cloud.feed.apply_push(kUser, log);
  ASSERT_EQ(first.outcome, "applied");
  auto edit = log;
  edit.revision = first.revision;
  edit.data["details"] = "Second";
  const auto second = cloud.feed.apply_push(kUser, edit);
  ASSERT_EQ(second.outcome, "applied");

  auto stale = log;  // based on the first revision, different content
  stale.revision = first.revision;
  stale.data["details"] = "Edited on board";
  const auto result = cloud.feed.apply_push(kUser, stale);
  EXPECT_EQ(result.outcome, "conflict");
  ASSERT_TRUE(result.current);
  EXPECT_EQ(result.current->data["details"], "Second");

  Change incomplete{"service_logs", "def456", 0, false, {{"system", "Engines"}}};
  EXPECT_THROW(cloud.feed.apply_push(kUser, incomplete), Failure);
  Change nested{"service_logs", "ghi789", 0, false, log.data};
  nested.data["details"] = nlohmann::json::array({1, 2});
  EXPECT_THROW(cloud.feed.apply_push(kUser, nested), Failure);
}

TEST_P(SyncLedgerTest, SettingsTravelAsOneRecordAndTheCloudsVersionWinsAConflictWithoutACopy) {
  // Settings saved before sync existed here get a revision past the counter,
  // so a desk that synced before still sends or takes them.
  Side desk(root_ / "desk", database(), /*with_sync=*/false);
  SettingsStore desk_settings(desk.folder);
  desk_settings.merge(kUser, {{"chat_temperature", 0.5}});
  desk.add_sync();
  Side cloud(root_ / "cloud", database());
  SettingsStore cloud_settings(cloud.folder);
  cloud_settings.merge(kUser, {{"auto_sync", true}});

  auto pending = desk.ledger.pending(kUser);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].change.kind, "settings");
  EXPECT_EQ(pending[0].change.sync_id, "settings") << "the same identity on every copy";
  const auto pushed = cloud.feed.apply_push(kUser, pending[0].change);
  ASSERT_EQ(pushed.outcome, "conflict") << "the cloud's settings are newer than none";
  EXPECT_FALSE(desk.ledger.resolve_conflict(kUser, pending[0], *pushed.current))
      << "not reported: no copy of the settings is kept";
  EXPECT_EQ(desk_settings.get(kUser)["auto_sync"], true);
  EXPECT_EQ(desk.scalar("SELECT count(*) FROM user_settings"), 1);
  EXPECT_TRUE(desk.ledger.pending(kUser).empty());

  // Changed here afterwards, it reaches the cloud; changed in the cloud, it
  // comes back, over a local change too.
  desk_settings.merge(kUser, {{"default_mode", "offline"}, {"maintenance_reminders", false}});
  pending = desk.ledger.pending(kUser);
  ASSERT_EQ(pending.size(), 1u);
  const auto applied = cloud.feed.apply_push(kUser, pending[0].change);
  ASSERT_EQ(applied.outcome, "applied");
  desk.ledger.mark_pushed(kUser, pending[0], applied.revision);
  EXPECT_EQ(cloud_settings.get(kUser)["default_mode"], "offline");
  EXPECT_EQ(cloud_settings.get(kUser)["maintenance_reminders"], false);

  cloud_settings.merge(kUser, {{"auto_sync", false}});
  desk_settings.merge(kUser, {{"chat_max_tokens", 99}});
  nlohmann::json conflicts = nlohmann::json::array();
  const auto feed = cloud.feed.changes_since(kUser, applied.revision, 100);
  ASSERT_EQ(feed.changes.size(), 1u);
  desk.ledger.apply_from_cloud(
      kUser, feed.changes[0], [](const Change&) { return ""; }, conflicts);
  EXPECT_TRUE(conflicts.empty());
  EXPECT_EQ(desk_settings.get(kUser)["auto_sync"], false);
  EXPECT_EQ(desk_settings.get(kUser)["chat_max_tokens"], 1024);

  // Settings a service would refuse are refused from the other side too.
  for (const char* refused : {R"({"auto_sync":"yes"})", R"({"maintenance_reminders":"off"})"}) {
    Change wrong{"settings", "settings", 1000, false, {{"settings_json", refused}}};
    EXPECT_THROW(cloud.feed.apply_push(kUser, wrong), Failure) << refused;
  }
}

TEST_P(SyncLedgerTest, ADocumentTakenFromTheOtherSideIsKnownAsACopyAnUploadIsNot) {
  Side desk(root_ / "desk", database());
  Side cloud(root_ / "cloud", database());
  StoredDocument manual;
  manual.user_sub = kUser;
  manual.filename = "engine.txt";
  manual.file_type = "text/plain";
  const auto uploaded = desk.documents.store(manual, "Replace the impeller every 600 hours.");
  EXPECT_FALSE(desk.ledger.is_copy(kUser, uploaded.id));

  const auto pending = desk.ledger.pending(kUser);
  ASSERT_EQ(pending.size(), 1u);
  const std::string bytes = "Replace the impeller every 600 hours.";
  ASSERT_EQ(cloud.feed.apply_push(kUser, pending[0].change, &bytes).outcome, "applied");
  const auto in_cloud = cloud.scalar("SELECT id FROM documents");
  EXPECT_TRUE(cloud.ledger.is_copy(kUser, in_cloud));

  // A second desk takes it from the cloud's feed, or by the offline pull.
  Side other(root_ / "other", database());
  nlohmann::json conflicts = nlohmann::json::array();
  const auto feed = cloud.feed.changes_since(kUser, 0, 100);
  ASSERT_EQ(feed.changes.size(), 1u);
  other.ledger.apply_from_cloud(
      kUser, feed.changes[0], [&](const Change&) { return bytes; }, conflicts);
  EXPECT_TRUE(other.ledger.is_copy(kUser, other.scalar("SELECT id FROM documents")));
  Side third(root_ / "third", database());
  third.ledger.store_pulled_document(kUser, feed.changes[0], bytes, feed.changes[0].revision);
  EXPECT_TRUE(third.ledger.is_copy(kUser, third.scalar("SELECT id FROM documents")));
}

// A desktop's document push sent again while the first is still storing it
// (its answer was slow), to another instance of the cloud: each is told
// "applied", and the cloud holds the document once. On SQLite one process
// serves the file; its threads stand in for the instances.
TEST_P(SyncLedgerTest, TheSameDocumentPushedAtOnceToTwoInstancesIsStoredOnce) {
  const std::string shared = database();
  Side one(root_ / "one", shared);
  std::optional<Side> two;
  if (!shared.empty()) two.emplace(root_ / "two", shared);
  Side desk(root_ / "desk", database());
  StoredDocument manual;
  manual.user_sub = kUser;
  manual.filename = "engine.txt";
  manual.file_type = "text/plain";
  const std::string bytes = "Replace the impeller every 600 hours.";
  desk.documents.store(manual, bytes);
  const auto pending = desk.ledger.pending(kUser);
  ASSERT_EQ(pending.size(), 1u);

  std::vector<std::future<std::string>> outcomes;
  for (int i = 0; i < 6; ++i) {
    CloudFeed& instance = i % 2 == 0 || !two ? one.feed : two->feed;
    outcomes.push_back(std::async(std::launch::async, [&instance, &pending, &bytes] {
      try {
        return instance.apply_push(kUser, pending[0].change, &bytes).outcome;
      } catch (const Failure& refused) {
        return "refused: " + refused.detail();
      }
    }));
  }
  for (auto& outcome : outcomes) EXPECT_EQ(outcome.get(), "applied");
  EXPECT_EQ(one.scalar("SELECT count(*) FROM documents"), 1);
}

}  // namespace
}  // namespace keelory::server::sync
