/*
 * Runs each file store behaviour against three forms: a plain folder, the database store on SQLite
 * and the database store on PostgreSQL. The suite starts one PostgreSQL cluster; each test gets a
 * fresh temporary root, and the database forms get a new SQLite file or PostgreSQL database, the
 * stored-file migrations and a store whose sweep has no grace period. pool() opens a second set of
 * connections to the same database, so a test can play another server instance with its own store.
 */
#include "store/file_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/random.h"
#include "store/connection_pool.h"
#include "store/database_file_store.h"
#include "store/migrations.h"
#include "store/testing/postgres_server.h"

namespace keelory::server {
namespace {

enum class Form { folder, sqlite_rows, postgres_rows };

// Gives each instantiation a readable suffix; the final return is reached only by a value outside
// the three.
std::string form_name(const ::testing::TestParamInfo<Form>& info) {
  switch (info.param) {
    case Form::folder:
      return "Folder";
    case Form::sqlite_rows:
      return "SqliteRows";
    case Form::postgres_rows:
      return "PostgresRows";
  }
  return "Unknown";
}

// Bytes of every value, so that no encoding on the way goes unnoticed.
std::string binary_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The pattern runs through zero and through values above 127 (index 19 gives 133), so truncation
  // at a zero byte or any text conversion would show.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return bytes;
}

// Each form of the file store, made the way the server makes it.
class FileStores : public ::testing::TestWithParam<Form> {
 protected:
  // One cluster serves the whole suite, started even when only the folder form would need none.
  static void SetUpTestSuite() { server_ = std::make_unique<testing::PostgresServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("keelory-files-test-" + random_hex(6));
    std::filesystem::create_directories(root_);
    if (GetParam() == Form::folder) {
      store_ = std::make_unique<FolderFileStore>(root_ / "files");
      return;
    }
    // An empty url_ makes pool() open SQLite; the f prefix keeps the name starting with a letter,
    // as the hex part may start with a digit.
    url_ = GetParam() == Form::postgres_rows ? server_->create_database("f" + random_hex(6)) : "";
    pool_ = pool();
    auto db = pool_->acquire();
    if (db.dialect() == Dialect::sqlite) {
      // The same tables, for the database form on SQLite (which the server
      // never uses: its SQLite data folder keeps the files folder).
      db.execute(
          "CREATE TABLE stored_files (name TEXT PRIMARY KEY, size_bytes INTEGER NOT NULL,"
          " saved_at INTEGER NOT NULL);"
          "CREATE TABLE stored_file_parts (name TEXT NOT NULL REFERENCES stored_files(name)"
          " ON DELETE CASCADE, part INTEGER NOT NULL, bytes BLOB NOT NULL,"
          " PRIMARY KEY (name, part));");
    }
    MigrationSet migrations;
    migrations.add(stored_file_migrations());
    migrations.apply(db);
    // Zero grace lets sweep remove a file saved a moment ago, which SweepRemovesWhatNoRowNames
    // relies on.
    store_ = database_store(pool_, std::chrono::seconds(0));
  }
  void TearDown() override {
    store_.reset();
    pool_.reset();
    std::filesystem::remove_all(root_);
  }

  // Another instance's connections to the same database.
  std::shared_ptr<ConnectionPool> pool() const {
    return url_.empty() ? ConnectionPool::create(root_ / "keelory.db")
                        : ConnectionPool::create_postgres(url_);
  }
  std::unique_ptr<FileStore> database_store(std::shared_ptr<ConnectionPool> pool,
                                            std::chrono::seconds grace) const {
    // The lambda copies the shared pointer, so the store keeps its pool alive by itself; scratch
    // copies go under root_/tmp.
    return std::make_unique<DatabaseFileStore>([pool] { return pool->acquire(); }, root_ / "tmp",
                                               grace);
  }
  std::size_t scratch_entries() const {
    // The folder form never makes tmp, so a missing folder counts as empty.
    if (!std::filesystem::exists(root_ / "tmp")) return 0;
    return static_cast<std::size_t>(std::distance(
        std::filesystem::directory_iterator(root_ / "tmp"), std::filesystem::directory_iterator()));
  }

  static std::unique_ptr<testing::PostgresServer> server_;
  std::filesystem::path root_;
  std::string url_;
  std::shared_ptr<ConnectionPool> pool_;
  std::unique_ptr<FileStore> store_;
};
std::unique_ptr<testing::PostgresServer> FileStores::server_;

TEST_P(FileStores, BytesComeBackWholeAcrossPartBoundaries) {
  constexpr std::size_t kPart = DatabaseFileStore::kPartBytes;
  // Sizes around the part boundary: empty, one byte, one either side of a full part, exactly one
  // part, and two and a half parts.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, kPart - 1, kPart, kPart + 1, 2 * kPart + kPart / 2}) {
    const std::string bytes = binary_bytes(size);
    const std::string name = store_->save(bytes, ".pdf");
    EXPECT_TRUE(is_stored_file_name(name)) << name;
    EXPECT_TRUE(name.ends_with(".pdf"));
    EXPECT_EQ(store_->read(name), bytes) << "size " << size;
    {
      // Scoped so the LocalFile is gone before the scratch count below.
      const LocalFile local = store_->local_file(name);
      EXPECT_EQ(read_whole_file(local.path()), bytes) << "size " << size;
    }
    // A copy made for the reading goes with it; the folder's own file stays.
    EXPECT_EQ(scratch_entries(), 0u);
    // Read again after its local copy went away, the stored file is still whole.
    EXPECT_EQ(store_->read(name), bytes);
  }
}

TEST_P(FileStores, RemovedFileIsMissingAndRemovingAgainIsHarmless) {
  const std::string name = store_->save("a manual", ".txt");
  const std::string other = store_->save("another", ".txt");
  store_->remove(name);
  EXPECT_THROW(store_->read(name), StoredFileMissing);
  EXPECT_THROW(store_->local_file(name), StoredFileMissing);
  EXPECT_NO_THROW(store_->remove(name));
  EXPECT_EQ(store_->read(other), "another");
}

TEST_P(FileStores, NamesItCouldNotHaveMadeAreRefused) {
  const std::string name = store_->save("x", "");
  for (const std::string& bad :
       std::vector<std::string>{"../keelory.db", "", "files/" + name, name + "/..",
                                std::string(32, 'A'), name.substr(0, 31), name + ".exe"}) {
    EXPECT_THROW(store_->read(bad), std::invalid_argument) << bad;
    EXPECT_THROW(store_->local_file(bad), std::invalid_argument) << bad;
    EXPECT_THROW(store_->remove(bad), std::invalid_argument) << bad;
  }
  // None of the refused calls touched the real file, remove included.
  EXPECT_EQ(store_->read(name), "x");
}

TEST_P(FileStores, SweepRemovesWhatNoRowNames) {
  const std::string kept = store_->save("kept", ".pdf");
  const std::string orphan = store_->save("orphan", ".pdf");
  // Sweep keeps only the names it is given, standing in for the rows that exist, and removes every
  // other stored file.
  store_->sweep({kept});
  EXPECT_EQ(store_->read(kept), "kept");
  EXPECT_THROW(store_->read(orphan), StoredFileMissing);
}

TEST_P(FileStores, AFileSavedThroughOneInstanceIsReadAndRemovedThroughAnother) {
  if (GetParam() == Form::folder) GTEST_SKIP() << "a files folder belongs to one instance";
  // A second store over new connections, with an hour's grace for its sweep.
  auto other = database_store(pool(), std::chrono::hours(1));
  const std::string bytes = binary_bytes(DatabaseFileStore::kPartBytes + 3);
  const std::string name = store_->save(bytes, ".pdf");
  EXPECT_EQ(other->read(name), bytes);
  // Another instance's start does not sweep a file saved just now, whose row
  // its saver may be about to insert.
  const std::string just_saved = store_->save("row to come", ".txt");
  // just_saved is not in the list but is younger than the hour, so this sweep leaves it.
  other->sweep({name});
  EXPECT_EQ(store_->read(just_saved), "row to come");
  other->remove(name);
  EXPECT_THROW(store_->read(name), StoredFileMissing);
}

INSTANTIATE_TEST_SUITE_P(Forms, FileStores,
                         ::testing::Values(Form::folder, Form::sqlite_rows, Form::postgres_rows),
                         form_name);

}  // namespace
}  // namespace keelory::server
