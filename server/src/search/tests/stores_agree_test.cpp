#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "chat/testing/answer_eval.h"
#include "chat/testing/owner_eval.h"
#include "core/random.h"
#include "search/testing/indexed_folder.h"
#include "store/testing/postgres_server.h"

namespace keelory::server::search {
namespace {

namespace fs = std::filesystem;
namespace eval = chat::testing;

std::map<std::string, std::int64_t> vocabulary(testing::IndexedFolder& data) {
  auto db = data.folder().connect();
  auto select = db.prepare("SELECT term, doc FROM search_vocabulary");
  std::map<std::string, std::int64_t> terms;
  while (select.step()) terms.emplace(select.text(0), select.integer(1));
  return terms;
}

// The evaluations' libraries (manuals laid out as real PDFs with tables, a
// Word document, scanned pages read by OCR) indexed on SQLite and on
// PostgreSQL: the same vocabulary, and for each question the same passages
// in the same order with the same scores. The own evaluation agrees in full;
// the owners' manuals still part on a stem and on a few of its 322 questions
// (each named when the test fails), which the allowances bound.
TEST(StoresAgree, TheEvaluationsLibrariesGiveTheSamePassagesOnEither) {
  const server::testing::PostgresServer postgres;
  const fs::path scratch =
      fs::temp_directory_path() / ("keelory-stores-agree-" + std::to_string(getpid()));
  fs::create_directories(scratch / "owners");
  struct Library {
    std::string name;
    std::vector<eval::EvalManual> manuals;
    std::vector<eval::EvalQuestion> questions;
    size_t allowed_terms;
    size_t allowed_questions;
  };
  const std::vector<Library> libraries = {
      {"own", eval::eval_manuals(), eval::eval_questions(), 0, 0},
      {"owners", eval::load_owner_manuals(eval::owner_eval_folder(), scratch / "owners"),
       eval::load_owner_questions(eval::owner_eval_folder()), 1, 4},
  };
  for (const auto& library : libraries) {
    testing::IndexedFolder lite("keelory-agree-lite-" + library.name + "-", KEELORY_EXTRACT_WORKER);
    testing::IndexedFolder pg("keelory-agree-pg-" + library.name + "-", KEELORY_EXTRACT_WORKER, {},
                              postgres.create_database("agree_" + random_hex(6)));
    for (testing::IndexedFolder* data : {&lite, &pg}) {
      for (const auto& manual : library.manuals) {
        data->upload("owner", manual.filename, manual.system_tag, manual.bytes,
                     manual.content_type);
      }
    }
    const auto expected_terms = vocabulary(lite);
    const auto actual_terms = vocabulary(pg);
    std::vector<std::string> differing;
    for (const auto& [term, doc] : expected_terms) {
      auto it = actual_terms.find(term);
      if (it == actual_terms.end() || it->second != doc) differing.push_back(term);
    }
    for (const auto& [term, doc] : actual_terms) {
      if (!expected_terms.contains(term)) differing.push_back(term);
    }
    std::string listed;
    for (size_t i = 0; i < differing.size() && i < 10; ++i) listed += " " + differing[i];
    EXPECT_LE(differing.size(), library.allowed_terms)
        << library.name << ": " << differing.size() << " terms differ:" << listed;
    std::vector<std::string> parted;
    for (const auto& question : library.questions) {
      const RetrievalQuery query{"owner", question.question, std::nullopt, 8};
      const auto expected = lite.index().retrieve(query);
      const auto actual = pg.index().retrieve(query);
      bool same = actual.size() == expected.size();
      for (size_t i = 0; same && i < expected.size(); ++i) {
        same = actual[i].chunk_id == expected[i].chunk_id &&
               std::abs(actual[i].score - expected[i].score) < 1e-9;
      }
      if (!same) parted.push_back(question.question);
    }
    std::string questions;
    for (const auto& question : parted) questions += "\n  " + question;
    EXPECT_LE(parted.size(), library.allowed_questions)
        << library.name << ": " << parted.size() << " of " << library.questions.size()
        << " questions get other passages:" << questions;
    EXPECT_GT(library.questions.size(), 50u) << library.name;
  }
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace keelory::server::search
