#include "chat/testing/answer_eval.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace keelory::server::chat::testing {
namespace {

// The figures of the evaluation (README) may rise but never fall below these.
constexpr int kMinHitsAt1 = 69;
constexpr int kMinHitsAt3 = 71;
constexpr int kMinFacts = 71;

TEST(AnswerEval, OwnersQuestionsFindTheRightPageAndFact) {
  const auto scratch = std::filesystem::temp_directory_path() /
                       ("keelory-answer-eval-test-" + std::to_string(::getpid()));
  const EvalFigures figures = run_answer_eval(scratch, KEELORY_EXTRACT_WORKER);
  std::filesystem::remove_all(scratch);

  ASSERT_GE(figures.questions, 60);
  EXPECT_GE(figures.ocr_pages, 1) << "the scanned page was not read";
  std::string misses;
  for (const auto& o : figures.outcomes) {
    if (o.hit_at_1 && o.has_fact) continue;
    misses += "\n" + o.question.question + " (" + o.question.filename + " p. " +
              std::to_string(o.question.page) + ", \"" + o.question.fact + "\")";
  }
  EXPECT_GE(figures.hits_at_1, kMinHitsAt1) << misses;
  EXPECT_GE(figures.hits_at_3, kMinHitsAt3) << misses;
  EXPECT_GE(figures.facts, kMinFacts) << misses;
}

}  // namespace
}  // namespace keelory::server::chat::testing
