#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "documents/document_store.h"
#include "search/chunk_index.h"
#include "search/document_indexer.h"
#include "store/database_file_store.h"
#include "store/migrations.h"

namespace keelory::server::search::testing {

// A real data folder for a test, with the documents store, the index and the
// indexer listening, as the server assembles them. `extra` migrations (for
// example the chat history's) are applied with the rest. Given a PostgreSQL
// connection string (a new, empty database), the folder keeps its data there.
class IndexedFolder {
 public:
  IndexedFolder(const std::string& prefix, const std::string& extractor,
                std::vector<Migration> extra = {}, const std::string& database_url = {})
      : root_(std::filesystem::temp_directory_path() /
              (prefix + std::to_string(::getpid()) + "-" + folder_name())),
        folder_(root_, database_url),
        documents_(folder_),
        index_(folder_),
        indexer_(folder_, index_, docs::SandboxedExtractor(extractor)) {
    MigrationSet migrations;
    migrations.add(stored_file_migrations());
    migrations.add(documents_migrations());
    migrations.add(search_migrations());
    migrations.add(std::move(extra));
    auto db = folder_.connect();
    migrations.apply(db);
    documents_.add_listener(indexer_);
  }
  ~IndexedFolder() { std::filesystem::remove_all(root_); }
  IndexedFolder(const IndexedFolder&) = delete;
  IndexedFolder& operator=(const IndexedFolder&) = delete;

  std::int64_t upload(const std::string& user, const std::string& name, const std::string& tag,
                      const std::string& bytes, const std::string& type = "application/pdf") {
    StoredDocument document;
    document.user_sub = user;
    document.filename = name;
    document.file_type = type;
    document.system_tag = tag;
    return documents_.store(document, bytes).id;
  }

  DataFolder& folder() { return folder_; }
  DocumentStore& documents() { return documents_; }
  ChunkIndex& index() { return index_; }

 private:
  // The test's name, without the slashes of a parameterised one.
  static std::string folder_name() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    return name;
  }

  std::filesystem::path root_;
  DataFolder folder_;
  DocumentStore documents_;
  ChunkIndex index_;
  DocumentIndexer indexer_;
};

}  // namespace keelory::server::search::testing
