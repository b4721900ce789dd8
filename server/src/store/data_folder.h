#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "store/connection_pool.h"
#include "store/database.h"
#include "store/database_file_store.h"
#include "store/file_store.h"

namespace keelory::server {

// The server's data folder: `keelory.db` (SQLite, WAL), `files/` (stored
// uploads) and `tmp/` (the server's own temporary files, such as the page
// images of text recognition). Modules keep a reference to it and take a
// connection per operation with connect(), from a pool shared by the folder's
// copies; SQLite's WAL mode lets readers and one writer work at once, and the
// busy timeout serialises writers.
//
// Given a PostgreSQL connection string, connect() reaches that database
// instead, which several instances of the cloud share; the folder then keeps
// only what is this instance's own (scratch files, logs).
class DataFolder {
 public:
  explicit DataFolder(std::filesystem::path root, const std::string& database_url = {})
      : root_(prepare(root)),
        connections_(database_url.empty() ? ConnectionPool::create(root_ / "keelory.db")
                                          : ConnectionPool::create_postgres(database_url)),
        files_(make_file_store(root_, connections_)) {}

  Database connect() const { return connections_->acquire(); }
  Dialect dialect() const { return connections_->dialect(); }
  // The files folder on SQLite; rows of the shared database on PostgreSQL.
  FileStore& files() { return *files_; }
  const FileStore& files() const { return *files_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path database_file() const { return root_ / "keelory.db"; }
  std::filesystem::path scratch() const { return root_ / "tmp"; }

  // At start, before anything uses it: empties scratch() of what a server
  // that was killed left there.
  void sweep_scratch() const {
    std::error_code ignored;
    std::filesystem::remove_all(scratch(), ignored);
    std::filesystem::create_directories(scratch(), ignored);
  }

 private:
  static std::filesystem::path prepare(std::filesystem::path root) {
    std::filesystem::create_directories(root);
    std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return root;
  }
  static std::shared_ptr<FileStore> make_file_store(
      const std::filesystem::path& root, const std::shared_ptr<ConnectionPool>& connections) {
    if (connections->dialect() == Dialect::sqlite) {
      return std::make_shared<FolderFileStore>(root / "files");
    }
    return std::make_shared<DatabaseFileStore>([connections] { return connections->acquire(); },
                                               root / "tmp");
  }
  std::filesystem::path root_;
  std::shared_ptr<ConnectionPool> connections_;
  std::shared_ptr<FileStore> files_;
};

}  // namespace keelory::server
