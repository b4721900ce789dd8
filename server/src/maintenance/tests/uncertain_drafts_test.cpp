// Drafts from a scanned manual: one made from a sentence read with low
// confidence says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "core/random.h"
#include "docs/ocr_engine.h"
#include "documents/document_store.h"
#include "maintenance/maintenance_documents.h"
#include "maintenance/maintenance_store.h"
#include "store/testing/postgres_server.h"

namespace keelory::server::maintenance {
namespace {

namespace fs = std::filesystem;

// A recognised page: its text's words one after another, those in `low`
// read with low confidence.
docs::ExtractedPage scanned(int number, const std::string& text,
                            const std::vector<std::string>& low = {}) {
  // The page starts with no recognised words; add fills them from the text below.
  docs::ExtractedPage page{number, text, true, {}};
  std::string word;
  float x = 0.1f;
  // Pushes the collected word with confidence 30 if it is listed in low, and 92 otherwise, moving
  // x 0.06 along for the next word. An empty word is skipped, so doubled spaces add nothing.
  // Matching is on the whole token, so "hours." keeps its full stop.
  auto add = [&] {
    if (word.empty()) return;
    const bool uncertain = std::find(low.begin(), low.end(), word) != low.end();
    page.words.push_back(docs::RecognisedWord{word, uncertain ? 30 : 92, x, 0.2f, 0.05f, 0.01f});
    x += 0.06f;
    word.clear();
  };
  for (char c : text) {
    if (c == ' ') {
      add();
    } else {
      word += c;
    }
  }
  // The text does not end with a space, so the last word is flushed here.
  add();
  return page;
}

// On each engine: the data folder's SQLite file, or a database of its own on
// a real PostgreSQL.
class UncertainDrafts : public ::testing::TestWithParam<Dialect> {};

TEST_P(UncertainDrafts, ADraftFromASentenceReadUncertainlySaysSoAndTheOthersDoNot) {
  // The process id plus random hex keeps concurrent runs from sharing a folder.
  const fs::path root = fs::temp_directory_path() / ("keelory-uncertain-drafts-" +
                                                     std::to_string(::getpid()) + random_hex(4));
  std::unique_ptr<testing::PostgresServer> postgres;
  // A PostgreSQL server is started only for the postgres parameter. Otherwise it stays null, and
  // the folder is given "" and uses SQLite.
  if (GetParam() == Dialect::postgres) postgres = std::make_unique<testing::PostgresServer>();
  {
    DataFolder folder(root / "data", postgres ? postgres->create_database("drafts") : "");
    MigrationSet migrations;
    migrations.add(documents_migrations());
    migrations.add(stored_file_migrations());
    migrations.add(maintenance_migrations());
    auto db = folder.connect();
    // The documents, stored-file and maintenance schemas must exist before either store is used.
    migrations.apply(db);
    DocumentStore documents(folder);
    MaintenanceStore store(folder);
    MaintenanceDocuments drafts(store);

    StoredDocument manual;
    manual.user_sub = "owner";
    manual.filename = "scanned-manual.pdf";
    manual.file_type = "application/pdf";
    manual.system_tag = "Engines";
    // Stores the file with placeholder PDF bytes and keeps the returned record, which on_text then
    // receives.
    manual = documents.store(manual, "%PDF-");
    docs::ExtractionResult text;
    text.status = docs::ExtractionStatus::complete;
    // Only "500" on page 1 is read with low confidence, so only that sentence's draft should be
    // flagged.
    text.pages = {scanned(1, "Change the gearbox oil every 500 hours.", {"500"}),
                  scanned(2, "Replace the fuel filter every 200 hours.")};
    drafts.on_text(manual, text);

    const auto listed = store.list("owner", kDraft);
    // One draft per sentence: one from each page.
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& draft : listed) {
      const bool flagged =
          draft.summary.find("uncertain: check it against page 1") != std::string::npos;
      // The draft is flagged exactly when it came from page 1, and the page 2 draft must not be
      // flagged.
      EXPECT_EQ(flagged, draft.page_number == 1) << draft.summary;
    }
  }
  // The inner scope has already closed the stores and connection, so the folder can be removed.
  fs::remove_all(root);
}

// Names the instances sqlite and postgres in test output.
std::string engine_name(const ::testing::TestParamInfo<Dialect>& engine) {
  return engine.param == Dialect::postgres ? "postgres" : "sqlite";
}
INSTANTIATE_TEST_SUITE_P(Engines, UncertainDrafts,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), engine_name);

}  // namespace
}  // namespace keelory::server::maintenance
