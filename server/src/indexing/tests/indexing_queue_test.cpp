// The indexing queue over a real data folder, with the real extraction worker
// or a stand-in whose progress the test controls.
#include "indexing/indexing_queue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "core/failure.h"
#include "core/http_error.h"
#include "core/random.h"
#include "store/testing/postgres_server.h"

namespace keelory::server::indexing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kUser = "user-1";

// Waits for `condition`; the limit only keeps a broken build from hanging.
template <typename Condition>
bool eventually(Condition condition) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// On each engine: the data folder's SQLite file, or a database of its own on
// a real PostgreSQL, where the queue claims what it reads as the server's does.
class IndexingQueueTest : public ::testing::TestWithParam<Dialect> {
 protected:
  static void TearDownTestSuite() { postgres_.reset(); }
  static std::string database_for(Dialect dialect) {
    if (dialect == Dialect::sqlite) return "";
    if (!postgres_) postgres_ = std::make_unique<server::testing::PostgresServer>();
    return postgres_->create_database("indexing_" + random_hex(6));
  }

  IndexingQueueTest()
      : root_(fs::temp_directory_path() / ("keelory-indexing-" + std::to_string(::getpid()) +
                                           "-" + random_hex(6))),
        folder_(root_ / "data", database_for(GetParam())),
        documents_(folder_),
        index_(folder_) {
    MigrationSet migrations;
    migrations.add(documents_migrations());
    migrations.add(stored_file_migrations());
    migrations.add(search::search_migrations());
    migrations.add(indexing_migrations());
    auto db = folder_.connect();
    migrations.apply(db);
  }
  ~IndexingQueueTest() override {
    queue_.reset();
    indexer_.reset();
    fs::remove_all(root_);
  }

  // A new queue, sharing its reading with other instances on PostgreSQL.
  std::unique_ptr<IndexingQueue> new_queue(IndexingOptions options) {
    auto queue = std::make_unique<IndexingQueue>(documents_, index_, *indexer_, options);
    if (GetParam() == Dialect::postgres) queue->share_reading(folder_, 2s);
    return queue;
  }

  // The indexer with `worker`, and the queue listening to the store.
  void listen(const fs::path& worker) {
    indexer_ = std::make_unique<search::DocumentIndexer>(
        folder_, index_, docs::SandboxedExtractor(worker, {}, folder_.scratch()));
    queue_ = new_queue(IndexingOptions{});
    documents_.add_listener(*queue_);
  }

  // A stand-in worker that writes its process id, waits until the test
  // opens the gate, then reports one page.
  fs::path gated_worker() {
    const fs::path script = root_ / "worker.sh";
    std::ofstream(script) << "#!/bin/sh\necho $$ > '" << (root_ / "worker.pid").string()
                          << "'\nwhile [ ! -e '" << gate().string()
                          << "' ]; do sleep 0.05; done\n"
                             "echo '{\"type\":\"page\",\"number\":1,\"text\":\"bilge pump "
                             "float switch\"}'\necho '{\"type\":\"done\"}'\n";
    ::chmod(script.c_str(), 0700);
    return script;
  }
  fs::path gate() const { return root_ / "gate"; }
  void open_gate() const { std::ofstream(gate()) << "open"; }
  pid_t worker_pid() const {
    pid_t pid = 0;
    std::ifstream(root_ / "worker.pid") >> pid;
    return pid;
  }

  std::int64_t store(const std::string& text) {
    StoredDocument document;
    document.user_sub = kUser;
    document.filename = "notes.txt";
    document.file_type = "text/plain";
    document.system_tag = "Engines";
    return documents_.store(document, text).id;
  }

  std::optional<std::string> text_status(std::int64_t id) const {
    const auto status = index_.text_status(kUser, id);
    return status ? std::optional(status->status) : std::nullopt;
  }

  static inline std::unique_ptr<server::testing::PostgresServer> postgres_;
  fs::path root_;
  DataFolder folder_;
  DocumentStore documents_;
  search::ChunkIndex index_;
  std::unique_ptr<search::DocumentIndexer> indexer_;
  std::unique_ptr<IndexingQueue> queue_;
};

// A scan of three pages whose reading stops after the first until the gate
// opens: its progress is told, and its first page is searchable meanwhile.
TEST_P(IndexingQueueTest, AScansProgressIsToldAndItsFirstPagesAreSearchableBeforeTheLast) {
  const fs::path script = root_ / "scan-worker.sh";
  std::ofstream(script)
      << "#!/bin/sh\n"
         "echo '{\"type\":\"progress\",\"done\":0,\"pages\":3}'\n"
         "echo '{\"type\":\"page\",\"number\":1,\"text\":\"raw water impeller\",\"ocr\":true}'\n"
         "echo '{\"type\":\"progress\",\"done\":1,\"pages\":3}'\n"
         "while [ ! -e '"
      << gate().string()
      << "' ]; do sleep 0.05; done\n"
         "echo '{\"type\":\"page\",\"number\":3,\"text\":\"fuel filter\",\"ocr\":true}'\n"
         "echo '{\"type\":\"page\",\"number\":2,\"text\":\"gearbox oil\",\"ocr\":true}'\n"
         "echo '{\"type\":\"progress\",\"done\":3,\"pages\":3}'\n"
         "echo '{\"type\":\"done\"}'\n";
  ::chmod(script.c_str(), 0700);
  listen(script);
  queue_->start();
  const std::int64_t id = store("scan");

  ASSERT_TRUE(eventually([&] {
    const auto progress = queue_->ocr_progress_of(id);
    return progress && progress->done == 1 && !index_.page_texts(kUser, id).empty();
  }));
  EXPECT_EQ(queue_->ocr_progress_of(id)->pages, 3);
  EXPECT_EQ(queue_->state_of(id), TextState::indexing);
  EXPECT_FALSE(text_status(id)) << "not read in full, so read again after a crash";
  const auto so_far = index_.page_texts(kUser, id);
  ASSERT_EQ(so_far.size(), 1u);
  EXPECT_EQ(so_far[0].number, 1);

  open_gate();
  ASSERT_TRUE(eventually([&] { return !queue_->state_of(id).has_value(); }));
  EXPECT_EQ(text_status(id), "complete");
  EXPECT_FALSE(queue_->ocr_progress_of(id));
  const auto pages = index_.page_texts(kUser, id);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[1].number, 2);
}

TEST_P(IndexingQueueTest, StoringAnswersAtOnceAndTheTextIsReadInTheBackground) {
  listen(gated_worker());
  queue_->start();
  const auto id = store("bilge pump float switch");
  // Stored, listed, not yet read: the worker waits for the gate.
  EXPECT_TRUE(documents_.find(kUser, id));
  EXPECT_TRUE(queue_->state_of(id));
  EXPECT_FALSE(text_status(id));
  ASSERT_TRUE(eventually([&] { return queue_->state_of(id) == TextState::indexing; }));

  open_gate();
  ASSERT_TRUE(eventually([&] { return !queue_->state_of(id); }));
  EXPECT_EQ(text_status(id), "complete");
  EXPECT_EQ(index_.chunk_count(kUser), 1);
}

TEST_P(IndexingQueueTest, DeletingADocumentWhileItIsReadEndsItsReadingCleanly) {
  listen(gated_worker());
  queue_->start();
  const auto id = store("bilge pump float switch");
  ASSERT_TRUE(eventually([&] { return queue_->state_of(id) == TextState::indexing; }));
  ASSERT_TRUE(eventually([&] { return worker_pid() > 0; }));
  const pid_t worker = worker_pid();

  // The delete returns once the reading has ended: the worker is stopped
  // (and reaped) and nothing of the document is left or written later.
  EXPECT_TRUE(documents_.remove(kUser, id));
  EXPECT_FALSE(queue_->state_of(id));
  EXPECT_EQ(::kill(worker, 0), -1);
  open_gate();
  queue_->stop();
  EXPECT_FALSE(text_status(id));
  EXPECT_EQ(index_.chunk_count(kUser), 0);

  // A queued document that is deleted is simply never read (the stopped
  // queue still takes documents, for the next start).
  const auto queued = store("never read");
  EXPECT_EQ(queue_->state_of(queued), TextState::pending);
  EXPECT_TRUE(documents_.remove(kUser, queued));
  EXPECT_FALSE(queue_->state_of(queued));
}

TEST_P(IndexingQueueTest, DocumentsStoredBeforeAStopAreReadAtTheNextStart) {
  // Stored while no queue listened, as when the server was killed before it
  // read them.
  const auto first = store("windlass motor brushes");
  const auto second = store("anchor chain counter");
  EXPECT_EQ(index_.documents_without_text().size(), 2u);

  listen(KEELORY_EXTRACT_WORKER);
  queue_->start();
  ASSERT_TRUE(eventually([&] { return !queue_->state_of(first) && !queue_->state_of(second); }));
  EXPECT_EQ(text_status(first), "complete");
  EXPECT_EQ(text_status(second), "complete");
  EXPECT_TRUE(index_.documents_without_text().empty());
}

TEST_P(IndexingQueueTest, AwaitedDocumentIsReadAheadAndARefusalRemovesIt) {
  struct Refuse : search::DocumentTextEvents {
    void on_text(const StoredDocument&, const docs::ExtractionResult& text) override {
      if (text.pages.empty() || text.pages[0].text.find("invoice") == std::string::npos) {
        throw unprocessable("not an invoice");
      }
    }
  } refuse;
  indexer_ = std::make_unique<search::DocumentIndexer>(
      folder_, index_, docs::SandboxedExtractor(KEELORY_EXTRACT_WORKER, {}, folder_.scratch()));
  indexer_->add_text_listener(refuse);
  queue_ = std::make_unique<IndexingQueue>(
      documents_, index_, *indexer_, IndexingOptions{.workers = 1, .max_waiting = 1},
      [](const StoredDocument& document) { return document.source == "maintenance"; });
  if (GetParam() == Dialect::postgres) queue_->share_reading(folder_, 2s);
  documents_.add_listener(*queue_);
  queue_->start();

  auto upload = [&](const std::string& text) {
    auto slot = queue_->reserve_wait(kUser);
    // One upload waits at a time here: a second is told to come back.
    EXPECT_THROW(queue_->reserve_wait(kUser), Failure);
    StoredDocument document;
    document.user_sub = kUser;
    document.filename = "invoice.txt";
    document.file_type = "text/plain";
    document.source = "maintenance";
    document = documents_.store(document, text);
    queue_->wait_for_text(document, slot);
    return document.id;
  };
  const auto invoice = upload("invoice 1042, total 412.50");
  EXPECT_EQ(text_status(invoice), "complete");
  try {
    upload("a shopping list");
    ADD_FAILURE() << "a refused document is an error for its upload";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.status(), 422);
    EXPECT_EQ(error.detail(), "not an invoice");
  }
  EXPECT_EQ(documents_.list(kUser).size(), 1u);
  queue_->stop();
}

TEST_P(IndexingQueueTest, OneUsersWaitingUploadsNeitherRefuseNorHoldUpAnothers) {
  indexer_ = std::make_unique<search::DocumentIndexer>(
      folder_, index_, docs::SandboxedExtractor(gated_worker(), {}, folder_.scratch()));
  // Two readers: the one background worker and the awaited uploads' own.
  queue_ = std::make_unique<IndexingQueue>(
      documents_, index_, *indexer_, IndexingOptions{.workers = 1, .max_waiting = 3},
      [](const StoredDocument& document) { return document.source == "maintenance"; });
  if (GetParam() == Dialect::postgres) queue_->share_reading(folder_, 2s);
  documents_.add_listener(*queue_);
  queue_->start();
  const auto invoice = [&](const std::string& user_sub) {
    StoredDocument document;
    document.user_sub = user_sub;
    document.filename = "scan.txt";
    document.file_type = "text/plain";
    document.source = "maintenance";
    return documents_.store(document, "invoice").id;
  };

  // One user's three long scans: two are read, the third waits.
  std::vector<IndexingQueue::WaitSlot> slots;
  std::vector<std::int64_t> scans;
  for (int i = 0; i < 3; ++i) {
    slots.push_back(queue_->reserve_wait("user-a"));
    scans.push_back(invoice("user-a"));
  }
  ASSERT_TRUE(eventually([&] {
    return queue_->state_of(scans[0]) == TextState::indexing &&
           queue_->state_of(scans[1]) == TextState::indexing;
  }));
  EXPECT_THROW(queue_->reserve_wait("user-a"), Failure);
  // Another user still gets a place, and the next free reader.
  slots.push_back(queue_->reserve_wait("user-b"));
  const auto other = invoice("user-b");
  EXPECT_EQ(queue_->state_of(other), TextState::pending);
  EXPECT_TRUE(documents_.remove("user-a", scans[0]));
  ASSERT_TRUE(eventually([&] { return queue_->state_of(other) == TextState::indexing; }));
  EXPECT_EQ(queue_->state_of(scans[2]), TextState::pending);
  // Places are given back with the slots.
  slots.clear();
  EXPECT_NO_THROW(queue_->reserve_wait("user-a"));
  open_gate();
  queue_->stop();
}

TEST_P(IndexingQueueTest, AFailureInsideTheServerIsTriedAgainAFewTimes) {
  // A listener that fails (as with a database busy past its timeout) for the
  // first `failures` readings of each document.
  struct Flaky : search::DocumentTextEvents {
    std::map<std::int64_t, int> failures;
    std::map<std::int64_t, int> readings;
    void on_text(const StoredDocument& document, const docs::ExtractionResult&) override {
      if (readings[document.id]++ < failures[document.id]) {
        throw DatabaseError("SQL failed: database is locked");
      }
    }
  } flaky;
  indexer_ = std::make_unique<search::DocumentIndexer>(
      folder_, index_, docs::SandboxedExtractor(KEELORY_EXTRACT_WORKER, {}, folder_.scratch()));
  indexer_->add_text_listener(flaky);
  queue_ = new_queue(IndexingOptions{.workers = 1});
  documents_.add_listener(*queue_);

  // Set before the queue runs, so that the listener's maps are not shared
  // with its thread while they change.
  const auto recovers = store("bilge pump float switch");
  const auto never = store("stern gland packing");
  flaky.failures = {{recovers, 2}, {never, 100}};
  queue_->start();
  ASSERT_TRUE(eventually([&] { return !queue_->state_of(recovers) && !queue_->state_of(never); }));
  queue_->stop();

  EXPECT_EQ(text_status(recovers), "complete");
  EXPECT_EQ(flaky.readings[recovers], 3);
  // Given up after three tries: left unread for the next start, still listed.
  EXPECT_FALSE(text_status(never));
  EXPECT_EQ(flaky.readings[never], 3);
  EXPECT_TRUE(documents_.find(kUser, never));
}

// Two instances (two data folders) on one PostgreSQL database.
TEST(ReadingClaimsTest, AClaimHeldByALiveInstanceKeepsTheOtherOffUntilItIsGivenUp) {
  testing::PostgresServer postgres;
  const std::string database = postgres.create_database("claims");
  const fs::path root = fs::temp_directory_path() / ("keelory-claims-" + random_hex(6));
  {
    DataFolder first_folder(root / "first", database);
    DataFolder second_folder(root / "second", database);
    MigrationSet migrations;
    migrations.add(documents_migrations());
    migrations.add(stored_file_migrations());
    migrations.add(indexing_migrations());
    auto db = first_folder.connect();
    migrations.apply(db);
    DocumentStore documents(first_folder);
    StoredDocument document;
    document.user_sub = kUser;
    document.filename = "notes.txt";
    document.file_type = "text/plain";
    const auto id = documents.store(document, "impeller").id;

    ReadingClaims first(first_folder, 120s);
    ReadingClaims second(second_folder, 120s);
    EXPECT_TRUE(first.take(id));
    EXPECT_FALSE(second.take_if_free(id)) << "held by a live instance";
    EXPECT_TRUE(first.take_if_free(id)) << "an instance's own claim is its to take again";
    first.renew();
    EXPECT_FALSE(second.take_if_free(id));
    // Started again on its folder, an instance is the same one.
    EXPECT_TRUE(ReadingClaims(first_folder, 120s).take_if_free(id));
    first.release_all();
    EXPECT_TRUE(second.take_if_free(id)) << "given up at a stop";
    EXPECT_FALSE(first.take_if_free(id));
    second.release(id);
    EXPECT_TRUE(first.take_if_free(id)) << "given up once read";
    ASSERT_TRUE(documents.remove(kUser, id));
    EXPECT_FALSE(second.take(id)) << "a deleted document is nobody's to read";
  }
  fs::remove_all(root);
}

std::string engine_name(const ::testing::TestParamInfo<Dialect>& engine) {
  return engine.param == Dialect::postgres ? "postgres" : "sqlite";
}
INSTANTIATE_TEST_SUITE_P(Engines, IndexingQueueTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), engine_name);

}  // namespace
}  // namespace keelory::server::indexing
