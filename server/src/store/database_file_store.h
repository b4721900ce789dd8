#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"
#include "store/file_store.h"
#include "store/migrations.h"

namespace keelory::server {

// Stored files as rows of the database: `stored_files` (one row a file: its
// size and when it was saved) and `stored_file_parts` (its bytes in parts of
// at most kPartBytes, so that no row or message grows with the file). The
// cloud keeps its files so when several instances share one PostgreSQL
// database: a file uploaded through one is read by every other, and one
// backup (or replica) of the database holds the files with their records.
//
// A save is one transaction (the file is complete or absent). sweep() leaves
// files younger than `grace` alone, whatever `keep` says: an instance that
// saved one may not have inserted the row that names it yet.
class DatabaseFileStore final : public FileStore {
 public:
  static constexpr std::size_t kPartBytes = 1024 * 1024;

  // `connect` gives a connection per operation (DataFolder::connect);
  // `scratch` is where local_file() puts its copies.
  DatabaseFileStore(std::function<Database()> connect, std::filesystem::path scratch,
                    std::chrono::seconds grace = std::chrono::hours(1));

  std::string save(std::string_view bytes, std::string_view extension) override;
  std::string read(const std::string& name) const override;
  LocalFile local_file(const std::string& name) const override;
  void remove(const std::string& name) const override;
  void sweep(const std::set<std::string>& keep) const override;

 private:
  std::function<Database()> connect_;
  std::filesystem::path scratch_;
  std::chrono::seconds grace_;
};

// The tables of DatabaseFileStore, on PostgreSQL (a SQLite data folder keeps
// its files in the folder).
std::vector<Migration> stored_file_migrations();

}  // namespace keelory::server
