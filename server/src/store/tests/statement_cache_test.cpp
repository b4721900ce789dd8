// Compiled statements kept with a pooled SQLite connection: each use gets
// its own values and today's schema, and none holds a read open between uses.
#include "store/statement_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/random.h"
#include "store/connection_pool.h"
#include "store/database.h"

namespace keelory::server {
namespace {

class StatementCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("keelory-statements-test-" + random_hex(6));
    std::filesystem::create_directories(root_);
    pool_ = ConnectionPool::create(root_ / "test.db", 1);
    auto db = pool_->acquire();
    db.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, owner TEXT, body TEXT)");
    db.execute(
        "INSERT INTO notes (owner, body) VALUES ('ann', 'one'), ('ann', 'two'), ('bob', 'three')");
  }
  void TearDown() override {
    pool_.reset();
    std::filesystem::remove_all(root_);
  }

  // The bodies of `owner`'s notes, through the one pooled connection.
  std::string bodies(const char* owner) {
    auto db = pool_->acquire();
    auto query = db.prepare("SELECT body FROM notes WHERE owner = ?1 OR ?1 IS NULL ORDER BY id");
    if (owner != nullptr) query.bind(1, std::string(owner));
    std::string all;
    while (query.step()) all += query.text(0) + ";";
    return all;
  }

  std::filesystem::path root_;
  std::shared_ptr<ConnectionPool> pool_;
};

TEST_F(StatementCacheTest, AKeptStatementRunsWithEachUsesOwnValues) {
  EXPECT_EQ(bodies("ann"), "one;two;");
  EXPECT_EQ(bodies("bob"), "three;");
  // The last use's value is not left bound.
  EXPECT_EQ(bodies(nullptr), "one;two;three;");
  EXPECT_EQ(pool_->idle(), 1u);
}

TEST_F(StatementCacheTest, AKeptStatementHoldsNoReadOpenAndSeesLaterWrites) {
  {
    // Left after its first row of two, as a caller that wanted one does.
    auto db = pool_->acquire();
    auto query = db.prepare("SELECT body FROM notes WHERE owner = ?1 ORDER BY id");
    query.bind(1, std::string("ann"));
    ASSERT_TRUE(query.step());
  }
  ASSERT_EQ(pool_->idle(), 1u);
  auto writer = Database::open(root_ / "test.db");
  writer.execute("INSERT INTO notes (owner, body) VALUES ('ann', 'four')");
  // A read still open on the pooled connection would keep the log from
  // being emptied.
  auto checkpoint = writer.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_TRUE(checkpoint.step());
  EXPECT_EQ(checkpoint.integer(0), 0) << "the checkpoint was blocked by a reader";
  EXPECT_EQ(bodies("ann"), "one;two;four;");
}

TEST_F(StatementCacheTest, AKeptStatementFollowsASchemaChange) {
  // The fourth column of a statement compiled before it was added reads 0.
  const auto fourth_column = [this] {
    auto db = pool_->acquire();
    auto query = db.prepare("SELECT * FROM notes WHERE id = 1");
    EXPECT_TRUE(query.step());
    return query.integer(3);
  };
  EXPECT_EQ(fourth_column(), 0);
  Database::open(root_ / "test.db")
      .execute("ALTER TABLE notes ADD COLUMN pinned INTEGER DEFAULT 7");
  EXPECT_EQ(fourth_column(), 7);
}

TEST_F(StatementCacheTest, AConnectionWithAStatementStillInUseIsNotPooled) {
  {
    auto db = pool_->acquire();
    auto kept = db.prepare("SELECT body FROM notes ORDER BY id");
    ASSERT_TRUE(kept.step());
    auto outliving = std::make_unique<Statement>(db.prepare("SELECT count(*) FROM notes"));
    { const Database gone = std::move(db); }
    EXPECT_EQ(pool_->idle(), 0u);
    outliving.reset();  // finalised after its connection closed: no use after free
  }
  EXPECT_EQ(bodies("bob"), "three;");
}

TEST(StatementCacheLimits, TheTextUsedLongestAgoMakesRoomAndInUseOnesStay) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closing(db, sqlite3_close);
  const auto compile = [db](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK);
    return statement;
  };
  sqlite3_stmt* one = nullptr;
  {
    StatementCache cache(2);
    const auto a = cache.take("SELECT 1");
    ASSERT_EQ(a.statement, nullptr);
    ASSERT_NE(a.slot, nullptr);
    cache.give_back(a.slot, compile("SELECT 1"));
    const auto b = cache.take("SELECT 2");
    cache.give_back(b.slot, compile("SELECT 2"));
    EXPECT_TRUE(cache.holds_all(db));

    const auto again = cache.take("SELECT 1");
    one = again.statement;
    EXPECT_NE(one, nullptr) << "SELECT 1 was kept";
    EXPECT_FALSE(cache.holds_all(db));
    // "SELECT 1" is in use: "SELECT 2", used longer ago, makes room for a third.
    const auto c = cache.take("SELECT 3");
    ASSERT_NE(c.slot, nullptr);
    // Every text in use: a fourth is not kept (its user finalises it).
    EXPECT_EQ(cache.take("SELECT 4").slot, nullptr);
    cache.give_back(c.slot, compile("SELECT 3"));
    EXPECT_EQ(cache.take("SELECT 2").statement, nullptr) << "SELECT 2 was let go";
  }
  // The cache finalised what it kept and nothing else: only the statement
  // still in use is alive (the sanitizers would see one finalised twice).
  EXPECT_EQ(sqlite3_next_stmt(db, nullptr), one);
  EXPECT_EQ(sqlite3_next_stmt(db, one), nullptr);
  sqlite3_finalize(one);
}

}  // namespace
}  // namespace keelory::server
