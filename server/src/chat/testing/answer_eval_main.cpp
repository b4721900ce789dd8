// Prints the figures of the answer evaluations: the project's own set (see
// answer_eval.h) and the owners' set, its development and held-out halves
// apart (see owner_eval.h):
//   keelory-answer-eval [--misses [own|dev|heldout]]
//   keelory-answer-eval --write-manuals FOLDER
//   keelory-answer-eval --library DATA_FOLDER USER_SUB < questions
// --misses lists the questions missed in the set or half named (the own set
// and the development half when none is).
// --library answers the questions (one a line) offline on a server's data
// folder and prints "count p50_ms p95_ms cited", then each uncited question.
// The extraction worker is found beside this program.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "chat/testing/answer_eval.h"
#include "chat/testing/owner_eval.h"
#include "docs/testing/fixture_documents.h"

namespace {

using keelory::server::chat::testing::EvalFigures;

// Besides the three rates, counts from the outcomes how many questions with no answering document
// passed both checks, and how many questions overall got the expected first page and the fact.
// Example: 2 of 3 passing prints "2/3 (67 %)".
void print_figures(const char* title, const EvalFigures& figures) {
  std::printf("%s: %d questions\n", title, figures.questions);
  std::printf("  right page first (hit@1): %d/%d (%.0f %%)\n", figures.hits_at_1, figures.questions,
              100 * figures.hit_at_1());
  std::printf("  right page in the first three (hit@3): %d/%d (%.0f %%)\n", figures.hits_at_3,
              figures.questions, 100 * figures.hit_at_3());
  std::printf("  answers containing the fact: %d/%d (%.0f %%)\n", figures.facts, figures.questions,
              100 * figures.fact_share());
  int refusals = 0;
  int refused_right = 0;
  int right = 0;
  for (const auto& o : figures.outcomes) {
    const bool unanswerable = o.question.filename.empty();
    refusals += unanswerable ? 1 : 0;
    refused_right += unanswerable && o.hit_at_1 && o.has_fact ? 1 : 0;
    right += o.hit_at_1 && o.has_fact ? 1 : 0;
  }
  std::printf("  unanswerable questions refused: %d/%d\n", refused_right, refusals);
  // Guards against division by zero, as the rate methods do.
  std::printf("  right page first with the fact: %d/%d (%.0f %%)\n", right, figures.questions,
              figures.questions == 0 ? 0.0 : 100.0 * right / figures.questions);
}

// Lists each outcome that fails either check. The header reads "MISS page", "MISS fact" or "MISS
// page fact" by which check failed, followed by the expected document, page and fact, with the
// reply on the next line.
void print_misses(const EvalFigures& figures) {
  for (const auto& o : figures.outcomes) {
    if (o.hit_at_1 && o.has_fact) continue;
    std::printf("\nMISS%s%s %s: %s (%s p. %d: %s)\n%s\n", o.hit_at_1 ? "" : " page",
                o.has_fact ? "" : " fact", o.question.id.c_str(), o.question.question.c_str(),
                o.question.filename.c_str(), o.question.page, o.question.fact.c_str(),
                o.reply.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  namespace t = keelory::server::chat::testing;
  // argc > 2 guarantees argv[2] exists.
  if (argc > 2 && std::strcmp(argv[1], "--write-manuals") == 0) {
    // The owners' manuals as files, to look at their layout.
    const fs::path out = argv[2];
    fs::create_directories(out);
    // load_owner_manuals is given `out` as its scratch, so Word manuals land there while being
    // laid out. This loop then writes every manual, PDF included, under its file name, with the
    // same bytes.
    for (const auto& manual : t::load_owner_manuals(t::owner_eval_folder(), out)) {
      keelory::server::docs::testing::write_file(out / manual.filename, manual.bytes);
    }
    return 0;
  }
  // Questions come from standard input, one per line, with blank lines dropped.
  if (argc > 3 && std::strcmp(argv[1], "--library") == 0) {
    std::vector<std::string> questions;
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty()) questions.push_back(line);
    }
    try {
      auto run = t::ask_library(argv[2], argv[3], questions);
      // An empty input gives no timings; exiting with 1 here also keeps the percentile lambda from
      // indexing an empty vector.
      if (run.millis.empty()) return 1;
      std::sort(run.millis.begin(), run.millis.end());
      // Nearest-rank percentile over the sorted times: index floor(q·n), capped at n - 1. With 20
      // times, p50 is index 10 and p95 is index 19; with 1 time, both are index 0.
      auto at = [&](double q) {
        return run
            .millis[std::min(run.millis.size() - 1,
                             static_cast<size_t>(q * static_cast<double>(run.millis.size())))];
      };
      // The cited count is every timed question minus the uncited ones.
      std::printf("%zu %.2f %.2f %zu\n", run.millis.size(), at(0.5), at(0.95),
                  run.millis.size() - run.uncited.size());
      for (const auto& question : run.uncited) std::printf("uncited: %s\n", question.c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "answering failed: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  const bool misses = argc > 1 && std::strcmp(argv[1], "--misses") == 0;
  // `which` is read only with --misses; an empty value selects the default sets.
  const std::string which = misses && argc > 2 ? argv[2] : "";
  // The worker is looked up beside this executable through the Linux /proc link.
  const fs::path self = fs::canonical("/proc/self/exe");
  const fs::path worker = self.parent_path() / "keelory-extract";
  // Naming the scratch folder by process id keeps concurrent runs apart.
  const fs::path scratch =
      fs::temp_directory_path() / ("keelory-answer-eval-" + std::to_string(::getpid()));
  try {
    const EvalFigures own = t::run_answer_eval(scratch / "own", worker);
    std::printf("own evaluation, 6 manuals (%d page(s) read by OCR)\n", own.ocr_pages);
    print_figures("own set", own);

    const fs::path folder = t::owner_eval_folder();
    // Without questions.tsv the owners' set is skipped and the run still succeeds; only the own
    // set's misses can then be listed.
    if (!fs::exists(folder / "questions.tsv")) {
      std::printf("\nowners' evaluation: not measured, %s holds no questions\n", folder.c_str());
      fs::remove_all(scratch);
      if (misses) print_misses(own);
      return 0;
    }
    // Created before loading, because Word manuals are written into it while being laid out.
    fs::create_directories(scratch / "owners");
    const auto manuals = t::load_owner_manuals(folder, scratch / "owners");
    const EvalFigures owners =
        t::run_eval(scratch / "owners", worker, manuals, t::load_owner_questions(folder));
    std::printf("\nowners' evaluation, %zu manuals (%d page(s) read by OCR)\n", manuals.size(),
                owners.ocr_pages);
    const EvalFigures dev = t::figures_of_half(owners, "dev");
    const EvalFigures heldout = t::figures_of_half(owners, "heldout");
    print_figures("development half", dev);
    print_figures("held-out half", heldout);
    fs::remove_all(scratch);
    // With no name given, misses of the own set and the development half are printed; the held-out
    // half is printed only when named.
    if (misses) {
      if (which.empty() || which == "own") print_misses(own);
      if (which.empty() || which == "dev") print_misses(dev);
      if (which == "heldout") print_misses(heldout);
    }
  } catch (const std::exception& e) {
    // Any failure removes the scratch folder and exits with 1.
    std::fprintf(stderr, "answer evaluation failed: %s\n", e.what());
    fs::remove_all(scratch);
    return 1;
  }
  return 0;
}
