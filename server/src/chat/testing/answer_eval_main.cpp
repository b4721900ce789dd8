// Prints the figures of the answer evaluation (see answer_eval.h):
//   keelory-answer-eval [--misses]
// The extraction worker is found beside this program.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "chat/testing/answer_eval.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using keelory::server::chat::testing::run_answer_eval;
  const bool misses = argc > 1 && std::strcmp(argv[1], "--misses") == 0;
  const fs::path self = fs::canonical("/proc/self/exe");
  const fs::path worker = self.parent_path() / "keelory-extract";
  const fs::path scratch =
      fs::temp_directory_path() / ("keelory-answer-eval-" + std::to_string(::getpid()));
  try {
    const auto figures = run_answer_eval(scratch, worker);
    fs::remove_all(scratch);
    std::printf("answer evaluation: %d questions over 6 manuals (%d page(s) read by OCR)\n",
                figures.questions, figures.ocr_pages);
    std::printf("  right page first (hit@1): %d/%d (%.0f %%)\n", figures.hits_at_1,
                figures.questions, 100 * figures.hit_at_1());
    std::printf("  right page in the first three (hit@3): %d/%d (%.0f %%)\n", figures.hits_at_3,
                figures.questions, 100 * figures.hit_at_3());
    std::printf("  answers containing the fact: %d/%d (%.0f %%)\n", figures.facts,
                figures.questions, 100 * figures.fact_share());
    if (misses) {
      for (const auto& o : figures.outcomes) {
        if (o.hit_at_1 && o.has_fact) continue;
        std::printf("\nMISS%s%s: %s (%s p. %d: %s)\n%s\n", o.hit_at_1 ? "" : " page",
                    o.has_fact ? "" : " fact", o.question.question.c_str(),
                    o.question.filename.c_str(), o.question.page, o.question.fact.c_str(),
                    o.reply.c_str());
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "answer evaluation failed: %s\n", e.what());
    fs::remove_all(scratch);
    return 1;
  }
  return 0;
}
