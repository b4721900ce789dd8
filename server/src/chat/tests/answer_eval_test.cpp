#include "chat/testing/answer_eval.h"
#include "chat/testing/owner_eval.h"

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

// The owners' evaluation: manuals and questions written by others. Only the
// development half, on which the ranking was tuned, is held to a floor; the
// held-out half is measured by the benchmark and never tuned toward.
constexpr int kMinDevRight = 111;  // right page first with the fact, of 161
constexpr int kMinDevRefused = 13;

TEST(AnswerEval, OwnersDevelopmentHalfHoldsItsFloor) {
  const auto scratch = std::filesystem::temp_directory_path() /
                       ("keelory-owner-eval-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  const auto folder = owner_eval_folder();
  const auto manuals = load_owner_manuals(folder, scratch);
  ASSERT_GE(manuals.size(), 15u);
  std::vector<EvalQuestion> dev;
  for (auto& q : load_owner_questions(folder)) {
    if (q.half == "dev") dev.push_back(std::move(q));
  }
  ASSERT_GE(dev.size(), 100u);
  const EvalFigures figures = run_eval(scratch, KEELORY_EXTRACT_WORKER, manuals, dev);
  std::filesystem::remove_all(scratch);
  int right = 0;
  int refused = 0;
  for (const auto& o : figures.outcomes) {
    const bool ok = o.hit_at_1 && o.has_fact;
    right += ok ? 1 : 0;
    refused += ok && o.question.filename.empty() ? 1 : 0;
  }
  EXPECT_GE(right, kMinDevRight);
  EXPECT_GE(refused, kMinDevRefused);
}

}  // namespace
}  // namespace keelory::server::chat::testing
