#pragma once

#include <filesystem>
#include <memory>

#include "store/connection_pool.h"
#include "store/database.h"
#include "store/file_store.h"

namespace keelory::server {

// The server's data folder: `keelory.db` (SQLite, WAL), `files/` (stored
// uploads) and `tmp/` (the server's own temporary files, such as the page
// images of text recognition). Modules keep a reference to it and take a
// connection per operation with connect(), from a pool shared by the folder's
// copies; SQLite's WAL mode lets readers and one writer work at once, and the
// busy timeout serialises writers.
class DataFolder {
 public:
  explicit DataFolder(std::filesystem::path root)
      : root_(std::move(root)),
        files_(prepare(root_) / "files"),
        connections_(ConnectionPool::create(root_ / "keelory.db")) {}

  Database connect() const { return connections_->acquire(); }
  FileStore& files() { return files_; }
  const FileStore& files() const { return files_; }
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
  static const std::filesystem::path& prepare(const std::filesystem::path& root) {
    std::filesystem::create_directories(root);
    std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    return root;
  }
  std::filesystem::path root_;
  FileStore files_;
  std::shared_ptr<ConnectionPool> connections_;
};

}  // namespace keelory::server
