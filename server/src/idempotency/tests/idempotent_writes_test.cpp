/*
 * Checks IdempotentWrites on both SQLite and PostgreSQL. Each test gets its own temporary folder
 * and, on PostgreSQL, a fresh database on a server shared by the binary, with the idempotency
 * table migrated in. A table of scenarios drives one instance through requests at set clock times
 * and checks the status, the count of writes and whether an answer is replayed. The other tests
 * cover a restarted instance with sweep, a repeat arriving while the first run is held open by a
 * promise, and two instances sharing one PostgreSQL database.
 */
#include "idempotency/idempotent_writes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "core/http_error.h"
#include "core/random.h"
#include "store/testing/postgres_server.h"

namespace keelory::server::idempotency {
namespace {

namespace fs = std::filesystem;
constexpr std::int64_t kStart = 1'800'000'000;
constexpr std::int64_t kDay = IdempotentWrites::kKeptSeconds;

// Every case on SQLite and on PostgreSQL (one server for the binary, a new
// database per test).
class IdempotentWritesTest : public ::testing::TestWithParam<Dialect> {
 protected:
  static void SetUpTestSuite() {
    if (!server_) server_ = std::make_unique<testing::PostgresServer>();
  }
  static void TearDownTestSuite() { server_.reset(); }

  // The process id and a random suffix keep the folders of concurrent test binaries apart. On
  // SQLite the database URL is left empty.
  IdempotentWritesTest()
      : root_(fs::temp_directory_path() /
              ("keelory-idempotency-" + std::to_string(::getpid()) + "-" + random_hex(6))),
        database_url_(GetParam() == Dialect::postgres
                          ? server_->create_database("t" + random_hex(6))
                          : std::string()),
        folder_(root_ / "one", database_url_) {
    // The migrations run before any IdempotentWrites is made, since run and sweep read and write
    // idempotency_keys.
    MigrationSet set;
    set.add(idempotency_migrations());
    auto db = folder_.connect();
    set.apply(db);
  }
  ~IdempotentWritesTest() override { fs::remove_all(root_); }

  static Request request(const std::string& user, const std::string& key,
                         const std::string& method, const std::string& path,
                         const std::string& body) {
    Request r;
    r.user_sub = user;
    r.method = method;
    r.path = path;
    r.body = body;
    // An empty key sends no header, so run calls the handler straight through.
    if (!key.empty()) r.headers[kKeyHeader] = key;
    return r;
  }

  static std::unique_ptr<testing::PostgresServer> server_;
  fs::path root_;
  std::string database_url_;
  DataFolder folder_;
};
std::unique_ptr<testing::PostgresServer> IdempotentWritesTest::server_;

INSTANTIATE_TEST_SUITE_P(Dialects, IdempotentWritesTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres),
                         [](const auto& test) {
                           return test.param == Dialect::postgres ? "postgres" : "sqlite";
                         });

// One step of a scenario: a request at a time, and what it must give.
struct Step {
  const char* user;
  const char* key;  // "" for none
  const char* method;
  const char* path;
  const char* body;
  std::int64_t at;     // seconds after kStart
  int status;          // the answer's status
  int writes;          // writes done so far, after this step
  // When this is -1, a successful answer must differ from the one before it, being a new write.
  int same_as = -1;    // the step whose answer this one repeats
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

TEST_P(IdempotentWritesTest, AnswersEachKeyOncePerUserForADay) {
  // The 24-hour case works like this. At kDay - 1 the kept row passes created_at > now -
  // kKeptSeconds, as kStart > kStart - 1, and is replayed. At kDay, kStart > kStart fails, so the
  // request runs and writes a second time.
  const std::vector<Scenario> scenarios = {
      {"the same key twice writes once and repeats the answer",
       {{"ann", "k1", "POST", "/maintenance/add", R"({"task":"Oil"})", 0, 201, 1},
        {"ann", "k1", "POST", "/maintenance/add", R"({"task":"Oil"})", 5, 201, 1, 0}}},
      {"two keys are two actions",
       {{"ann", "k1", "POST", "/maintenance/add", R"({"task":"Oil"})", 0, 201, 1},
        {"ann", "k2", "POST", "/maintenance/add", R"({"task":"Oil"})", 1, 201, 2}}},
      {"a key is kept for 24 hours, then forgotten",
       {{"ann", "k1", "POST", "/service-logs", "{}", 0, 201, 1},
        {"ann", "k1", "POST", "/service-logs", "{}", kDay - 1, 201, 1, 0},
        {"ann", "k1", "POST", "/service-logs", "{}", kDay, 201, 2}}},
      {"another user's key is their own",
       {{"ann", "k1", "POST", "/maintenance/add", "{}", 0, 201, 1},
        {"bob", "k1", "POST", "/maintenance/add", "{}", 1, 201, 2},
        {"bob", "k1", "POST", "/maintenance/add", "{}", 2, 201, 2, 1}}},
      {"a key reused on another route or body is refused",
       {{"ann", "k1", "POST", "/maintenance/add", R"({"task":"Oil"})", 0, 201, 1},
        {"ann", "k1", "POST", "/service-logs", R"({"task":"Oil"})", 1, 422, 1},
        {"ann", "k1", "POST", "/maintenance/add", R"({"task":"Belt"})", 2, 422, 1},
        {"ann", "k1", "POST", "/maintenance/add", R"({"task":"Oil"})", 3, 201, 1, 0}}},
      {"a refusal is not kept: the same key runs again",
       {{"ann", "k1", "PATCH", "/maintenance/drafts/9/accept", "", 0, 404, 0},
        {"ann", "k1", "PATCH", "/maintenance/drafts/9/accept", "", 1, 404, 0}}},
      {"requests without a key run every time",
       {{"ann", "", "POST", "/maintenance/add", "{}", 0, 201, 1},
        {"ann", "", "POST", "/maintenance/add", "{}", 1, 201, 2}}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    {
      // The scenarios share one database and reuse keys such as k1, so the answers kept by the
      // scenario before are cleared first.
      auto db = folder_.connect();
      db.execute("DELETE FROM idempotency_keys");
    }
    std::int64_t now = kStart;
    // The clock reads now by reference, so setting now at each step moves this instance's time.
    IdempotentWrites writes(folder_, [&now] { return now; });
    int written = 0;
    int calls = 0;
    const Handler handler = [&](const Request& r) {
      ++calls;
      // Draft paths throw a 404 before counting a write. run does not catch it and keeps nothing,
      // so the second step with the same key calls the handler again, which the check of calls
      // confirms.
      if (r.path.find("/drafts/") != std::string::npos) throw not_found("Draft task not found.");
      ++written;
      return Response::json({{"id", written}, {"user", r.user_sub}}, 201);
    };
    std::vector<Response> answers;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      now = kStart + step.at;
      Response answer;
      try {
        answer = writes.run(request(step.user, step.key, step.method, step.path, step.body),
                            handler);
      } catch (const HttpError& refused) {
        // Thrown refusals become answers, so a step compares their status like any other.
        answer = Response::json({{"detail", refused.detail()}}, refused.status());
      }
      EXPECT_EQ(answer.status, step.status) << answer.body;
      EXPECT_EQ(written, step.writes);
      if (step.same_as >= 0) {
        EXPECT_EQ(answer.body, answers[static_cast<std::size_t>(step.same_as)].body);
        EXPECT_EQ(answer.headers[kReplayedHeader], "true");
      } else if (!answers.empty() && step.status < 300) {
        EXPECT_NE(answer.body, answers.back().body) << "a new answer";
      }
      answers.push_back(answer);
    }
    if (std::string_view(scenario.name).starts_with("a refusal")) {
      EXPECT_EQ(calls, 2);
    }
  }
}

TEST_P(IdempotentWritesTest, AKeptAnswerOutlivesTheServerUntilSwept) {
  std::int64_t now = kStart;
  int written = 0;
  const Handler handler = [&](const Request&) { return Response::json({{"id", ++written}}); };
  const auto add = request("ann", "k1", "POST", "/maintenance/add", "{}");
  // A temporary instance keeps the answer and is destroyed at once, so only the database row
  // remains.
  IdempotentWrites(folder_, [&now] { return now; }).run(add, handler);

  // Another instance on the same database: a restarted server.
  IdempotentWrites restarted(folder_, [&now] { return now; });
  EXPECT_EQ(restarted.run(add, handler).body, R"({"id":1})");
  EXPECT_EQ(written, 1);

  // A day later the row's created_at equals now - kKeptSeconds, which the <= in sweep deletes.
  now += kDay;
  restarted.sweep();
  auto db = folder_.connect();
  auto rows = db.prepare("SELECT COUNT(*) FROM idempotency_keys");
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.integer(0), 0);
}

TEST_P(IdempotentWritesTest, ARepeatWhileTheFirstRunsGetsItsAnswerOrIsToldItIsRunning) {
  const auto add = request("ann", "k1", "POST", "/maintenance/add", "{}");
  for (const bool patient : {false, true}) {
    SCOPED_TRACE(patient ? "waits for the first" : "does not wait");
    {
      auto db = folder_.connect();
      db.execute("DELETE FROM idempotency_keys");
    }
    // A wait of zero puts the deadline at now, so a repeat's wait_until times out at once while
    // the first still runs, giving 409.
    IdempotentWrites writes(folder_, {},
                            patient ? std::chrono::milliseconds(60'000)
                                    : std::chrono::milliseconds(0));
    // The latch shows that the first run is inside the handler and holds its slot, and the promise
    // keeps it there until released.
    std::latch entered(1);
    std::promise<void> release;
    auto released = release.get_future().share();
    int calls = 0;
    const Handler slow = [&](const Request&) {
      ++calls;
      entered.count_down();
      released.wait();
      return Response::json({{"id", 1}}, 201);
    };
    auto first = std::async(std::launch::async, [&] { return writes.run(add, slow); });
    entered.wait();
    try {
      // Another path under the running key has another fingerprint and is refused with 422 at
      // once, whatever the wait.
      writes.run(request("ann", "k1", "POST", "/service-logs", "{}"), slow);
      ADD_FAILURE() << "another request under a running key";
    } catch (const HttpError& refused) {
      EXPECT_EQ(refused.status(), 422);
    }
    if (!patient) {
      try {
        writes.run(add, slow);
        ADD_FAILURE() << "a repeat while the first runs";
      } catch (const HttpError& refused) {
        EXPECT_EQ(refused.status(), 409);
        EXPECT_EQ(refused.detail(), kStillRunningDetail);
      }
      release.set_value();
      EXPECT_EQ(first.get().body, R"({"id":1})");
    } else {
      // Whether it arrives before the first ends or after, it is given the
      // first's answer.
      auto repeat = std::async(std::launch::async, [&] { return writes.run(add, slow); });
      // With a wait of 60 seconds, the repeat either waits on finished_ until the first releases
      // its slot and then finds the kept answer, or starts later and finds it directly.
      release.set_value();
      EXPECT_EQ(first.get().body, R"({"id":1})");
      const Response repeated = repeat.get();
      EXPECT_EQ(repeated.status, 201);
      EXPECT_EQ(repeated.body, R"({"id":1})");
    }
    EXPECT_EQ(calls, 1);
  }
}

// Instances of the cloud sharing one PostgreSQL database: a key running on
// one is running for all of them, and its answer is given by any.
TEST_P(IdempotentWritesTest, AKeyRunningOnOneInstanceIsWaitedForOnAnother) {
  if (GetParam() != Dialect::postgres) GTEST_SKIP() << "one SQLite file serves one instance";
  // A second DataFolder on the same database acts as another instance. Its IdempotentWrites
  // objects have their own running_ maps, so only the PostgreSQL advisory lock makes them wait.
  DataFolder other_folder(root_ / "two", database_url_);
  IdempotentWrites one(folder_);
  IdempotentWrites impatient(other_folder, {}, std::chrono::milliseconds(0));
  IdempotentWrites patient(other_folder);
  const auto add = request("ann", "k1", "POST", "/maintenance/add", "{}");
  std::latch entered(1);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> calls = 0;
  const Handler slow = [&](const Request&) {
    ++calls;
    entered.count_down();
    released.wait();
    return Response::json({{"id", 1}}, 201);
  };
  auto first = std::async(std::launch::async, [&] { return one.run(add, slow); });
  entered.wait();
  try {
    // With a wait of zero, lock_across_instances tries once, finds the lock held by the first run,
    // and the request gets 409.
    impatient.run(add, slow);
    ADD_FAILURE() << "a repeat on another instance while the first runs";
  } catch (const HttpError& refused) {
    EXPECT_EQ(refused.status(), 409);
    EXPECT_EQ(refused.detail(), kStillRunningDetail);
  }
  // Another user's same key is theirs, and runs at once.
  const Handler quick = [](const Request&) { return Response::json({{"id", 2}}, 201); };
  // Bob's user and key give another value to lock on, so his request does not wait behind Ann's.
  EXPECT_EQ(impatient.run(request("bob", "k1", "POST", "/maintenance/add", "{}"), quick).body,
            R"({"id":2})");
  // The patient instance retries the lock every 50 ms. The first run releases the lock only after
  // keeping its answer, so the retry finds the kept row and replays it.
  auto repeat = std::async(std::launch::async, [&] { return patient.run(add, slow); });
  release.set_value();
  EXPECT_EQ(first.get().body, R"({"id":1})");
  const Response repeated = repeat.get();
  EXPECT_EQ(repeated.status, 201);
  EXPECT_EQ(repeated.body, R"({"id":1})");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace keelory::server::idempotency
