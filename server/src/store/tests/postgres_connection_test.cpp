/*
 * Checks PgConnection against a real server, with one cluster for the suite and a fresh database
 * for each test. Values are sent apart from the statement text, so quotes, SQL fragments and zero
 * bytes stay data; failures raise PgError carrying the server's SQLSTATE; and English full-text
 * search works through a generated column and a GIN index.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "store/postgres/pg_connection.h"
#include "store/testing/postgres_server.h"

namespace keelory::server::pg {
namespace {

class PostgresConnectionTest : public ::testing::Test {
 protected:
  // One cluster for the suite: initdb is the slow part.
  static void SetUpTestSuite() { server_ = std::make_unique<testing::PostgresServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  static std::unique_ptr<testing::PostgresServer> server_;
};
std::unique_ptr<testing::PostgresServer> PostgresConnectionTest::server_;

TEST_F(PostgresConnectionTest, ValuesTravelApartFromTheStatementAndComeBackWhole) {
  PgConnection db(server_->create_database("round_trip"));
  db.execute_script(
      "CREATE TABLE things (id BIGSERIAL PRIMARY KEY, name TEXT, size BIGINT, body BYTEA)");
  // sizeof minus one keeps the leading zero byte and drops only the terminator; a string built
  // from the pointer alone would stop at that first byte and be empty.
  constexpr char kRaw[] = "\0\x01\xff' OR 1=1; --";
  const std::string bytes(kRaw, sizeof kRaw - 1);
  // Pasted into the SQL text this would end the string literal early; passed as a parameter it
  // must come back unchanged.
  const std::string name = "O'Brien\"; DROP TABLE things; --";
  db.exec("INSERT INTO things (name, size, body) VALUES ($1, $2, $3)",
          {Param::text(name), Param::integer(-42), Param::bytes(bytes)});
  db.exec("INSERT INTO things (name, size, body) VALUES ($1, $2, $3)",
          {Param::null(), Param::null(), Param::null()});

  const PgResult rows = db.exec("SELECT name, size, body FROM things ORDER BY id");
  ASSERT_EQ(rows.rows(), 2);
  EXPECT_EQ(rows.text(0, 0), name);
  EXPECT_EQ(rows.integer(0, 1), -42);
  EXPECT_EQ(rows.bytes(0, 2), bytes);
  EXPECT_EQ(rows.optional_text(1, 0), std::nullopt);
  EXPECT_TRUE(rows.is_null(1, 2));
  // Both rows count as affected, the all-null one included.
  EXPECT_EQ(db.exec("UPDATE things SET size = 1").affected(), 2);
}

TEST_F(PostgresConnectionTest, FailuresNameTheirKindAndARolledBackTransactionLeavesNothing) {
  PgConnection db(server_->create_database("failures"));
  db.execute_script("CREATE TABLE users (email TEXT PRIMARY KEY)");
  db.exec("INSERT INTO users VALUES ($1)", {Param::text("a@example.com")});
  try {
    db.exec("INSERT INTO users VALUES ($1)", {Param::text("a@example.com")});
    FAIL() << "a duplicate key was accepted";
  } catch (const PgError& error) {
    // The failure carries the server's SQLSTATE for the duplicate key, so callers can tell this
    // kind of error from others.
    EXPECT_EQ(error.sqlstate(), "23505");
  }

  db.execute_script("BEGIN");
  db.exec("INSERT INTO users VALUES ($1)", {Param::text("b@example.com")});
  // After the rollback only the first inserted row remains, so the count is 1.
  db.execute_script("ROLLBACK");
  EXPECT_EQ(db.exec("SELECT count(*) FROM users").integer(0, 0), 1);

  // connect_timeout bounds the wait, and a connection that cannot be made must throw from the
  // constructor.
  EXPECT_THROW(PgConnection("host=127.0.0.1 port=1 user=keelory dbname=postgres connect_timeout=2"),
               PgError);
}

TEST_F(PostgresConnectionTest, EnglishFullTextSearchFindsOtherFormsOfAWordThroughAGinIndex) {
  PgConnection db(server_->create_database("full_text"));
  db.execute_script(
      "CREATE TABLE passages (id BIGSERIAL PRIMARY KEY, body TEXT NOT NULL,"
      " words tsvector GENERATED ALWAYS AS (to_tsvector('english', body)) STORED);"
      "CREATE INDEX passages_words ON passages USING GIN (words)");
  db.exec("INSERT INTO passages (body) VALUES ($1), ($2)",
          {Param::text("Replace the impeller every 500 engine hours."),
           Param::text("Pickle the membrane when the watermaker is unused.")});
  // plainto_tsquery stems both words and requires both, so impellers and engines match impeller
  // and engine in the first passage, while the second passage has neither.
  const PgResult found =
      db.exec("SELECT body FROM passages WHERE words @@ plainto_tsquery('english', $1)",
              {Param::text("impellers engines")});
  ASSERT_EQ(found.rows(), 1);
  EXPECT_EQ(found.text(0, 0), "Replace the impeller every 500 engine hours.");
}

}  // namespace
}  // namespace keelory::server::pg
