// The words of scanned pages over a real data folder, and what counts as
// uncertain text.
#include "scans/scan_words.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "docs/ocr_engine.h"
#include "docs/uncertain_text.h"
#include "documents/document_store.h"
#include "core/random.h"
#include "search/chunk_index.h"
#include "store/testing/postgres_server.h"

namespace keelory::server::scans {
namespace {

namespace fs = std::filesystem;
using docs::RecognisedWord;

// A line of words left to right; `low` ones read with low confidence.
std::vector<RecognisedWord> line(const std::vector<std::string>& texts,
                                 const std::vector<std::string>& low = {}) {
  // Words step 0.07 to the right from x = 0.1 along one row, so the second word sits at 0.17. Low
  // words get a confidence 30 below kUncertainBelow, and the rest get 93.
  std::vector<RecognisedWord> words;
  float x = 0.1f;
  for (const auto& text : texts) {
    const bool uncertain = std::find(low.begin(), low.end(), text) != low.end();
    words.push_back(
        RecognisedWord{text, uncertain ? docs::kUncertainBelow - 30 : 93, x, 0.2f, 0.05f, 0.012f});
    x += 0.07f;
  }
  return words;
}

TEST(UncertainText, ASentenceIsUncertainWhenItHoldsAWordReadWithLowConfidence) {
  const auto page = line({"Change", "gearbox", "oil", "every", "300", "hours.", "Evely", "(Oghdue",
                          "2", "ee", "Check", "the", "belt."},
                         {"Evely", "(Oghdue", "ee"});
  struct Case {
    const char* sentence;
    bool uncertain;
  };
  const Case cases[] = {
      {"Change gearbox oil every 300 hours.", false},
      {"Evely (Oghdue 2 ee", true},
      {"Check the belt.", false},
      // Found nowhere as it stands (a table row put together), yet holding
      // a word the page has only as an uncertain reading.
      {"Oil change: Oghdue", true},
      {"Engine oil every 100 hours", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(docs::holds_uncertain_words(page, c.sentence), c.uncertain) << c.sentence;
  }
  // An empty word list never flags a sentence.
  EXPECT_FALSE(docs::holds_uncertain_words({}, "Evely (Oghdue 2 ee")) << "a page with a text layer";
}

// Gives each engine's instantiation its name suffix.
std::string engine_name(const ::testing::TestParamInfo<Dialect>& engine) {
  return engine.param == Dialect::postgres ? "postgres" : "sqlite";
}

// On each engine: a data folder with its SQLite file, or with a database of
// its own on a real PostgreSQL.
class ScanWordsTest : public ::testing::TestWithParam<Dialect> {
 protected:
  // The PostgreSQL server is shared by the whole suite and is stopped once, after its last test.
  static void TearDownTestSuite() { postgres_.reset(); }
  // A PostgreSQL server starts only when the first postgres case asks for one. Each test then gets
  // a new database with a random suffix, so no two tests share rows.
  static std::string database_for(Dialect dialect) {
    if (dialect == Dialect::sqlite) return "";
    if (!postgres_) postgres_ = std::make_unique<server::testing::PostgresServer>();
    return postgres_->create_database("scans_" + random_hex(6));
  }

  // The process id and a random suffix keep this temporary root apart from other runs.
  ScanWordsTest()
      : root_(fs::temp_directory_path() / ("keelory-scans-" + std::to_string(::getpid()) + "-" +
                                           random_hex(6))),
        folder_(root_ / "data", database_for(GetParam())),
        documents_(folder_),
        words_(folder_) {
    // The documents and stored-file tables go in before scan_page_words, whose rows reference
    // documents.
    MigrationSet migrations;
    migrations.add(documents_migrations());
    migrations.add(stored_file_migrations());
    migrations.add(scan_words_migrations());
    auto db = folder_.connect();
    migrations.apply(db);
  }
  // Removes the temporary data folder and everything in it.
  ~ScanWordsTest() override { fs::remove_all(root_); }

  // Stores a minimal PDF for `user` through the real DocumentStore, which gives the id that the
  // word rows reference.
  StoredDocument store(const std::string& user) {
    StoredDocument document;
    document.user_sub = user;
    document.filename = "scan.pdf";
    document.file_type = "application/pdf";
    document.system_tag = "Engines";
    return documents_.store(document, "%PDF-");
  }

  static inline std::unique_ptr<server::testing::PostgresServer> postgres_;
  fs::path root_;
  DataFolder folder_;
  DocumentStore documents_;
  ScanWords words_;
};

TEST_P(ScanWordsTest, RecognisedPagesKeepTheirWordsForTheirOwnerUntilTheDocumentGoes) {
  const StoredDocument scan = store("owner");
  docs::ExtractionResult text;
  text.status = docs::ExtractionStatus::complete;
  // Page 1 has text but no recognised words, so on_text writes no row for it.
  text.pages.push_back(docs::ExtractedPage{1, "Typed cover", false, {}});
  text.pages.push_back(
      docs::ExtractedPage{2, "Evely (Oghdue", true, line({"Evely", "(Oghdue"}, {"(Oghdue"})});
  words_.on_text(scan, text);

  const auto page = words_.words("owner", scan.id, 2);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[1].text, "(Oghdue");
  EXPECT_NEAR(page[1].x, 0.17f, 1e-4);
  EXPECT_LT(page[1].confidence, docs::kUncertainBelow);
  // This goes through the page cache, which is filled here for the first time.
  EXPECT_TRUE(words_.uncertain("owner", scan.id, 2, "Evely (Oghdue"));
  EXPECT_TRUE(words_.words("owner", scan.id, 1).empty()) << "a page with a text layer";
  // Rows are looked up by owner as well, so another user sees none of them.
  EXPECT_TRUE(words_.words("someone else", scan.id, 2).empty());

  // Read again (a later reading replaces the earlier one), then deleted.
  text.pages.pop_back();
  // Page 2 is missing from the new reading, so the delete in on_text takes its row out.
  words_.on_text(scan, text);
  EXPECT_TRUE(words_.words("owner", scan.id, 2).empty());
  // A row for page 2 is written again, so the removal below leaves the cascade one to delete.
  words_.on_text(scan, docs::ExtractionResult{docs::ExtractionStatus::complete,
                                              {docs::ExtractedPage{2, "x", true, line({"x"})}},
                                              ""});
  ASSERT_TRUE(documents_.remove("owner", scan.id));
  // Removing the document took its word rows with it through the foreign key's cascade.
  EXPECT_TRUE(words_.words("owner", scan.id, 2).empty());
}

// Every test of the suite runs once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Engines, ScanWordsTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres),
                         engine_name);

}  // namespace
}  // namespace keelory::server::scans
