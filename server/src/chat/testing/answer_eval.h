#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The evaluation of answers from documents: realistic manuals written as
// real files (PDF with tables and a scanned page, a Word document), questions
// phrased the way owners ask them, each with the document, page and fact
// that answers it. The test holds a floor on the figures; the benchmark
// prints them.
namespace keelory::server::chat::testing {

struct EvalManual {
  std::string filename;
  std::string system_tag;
  std::string content_type;
  std::string bytes;
};

struct EvalQuestion {
  std::string question;
  std::string filename;  // the document that answers it; empty when none does
  int page = 0;          // and its page
  std::string fact;      // words the answer must contain (case aside)
  std::string id = {};
  std::string half = {};  // "dev" or "heldout" in the owners' evaluation
};

std::vector<EvalManual> eval_manuals();
std::vector<EvalQuestion> eval_questions();

struct EvalOutcome {
  EvalQuestion question;
  // The first cited page is the expected one (for a question that nothing
  // answers: nothing is cited).
  bool hit_at_1 = false;
  bool hit_at_3 = false;  // among the first three cited pages
  bool has_fact = false;
  std::string reply;
};

struct EvalFigures {
  int questions = 0;
  int hits_at_1 = 0;
  int hits_at_3 = 0;
  int facts = 0;
  int ocr_pages = 0;  // pages of the corpus read by OCR
  std::vector<EvalOutcome> outcomes;

  double hit_at_1() const { return questions == 0 ? 0 : double(hits_at_1) / questions; }
  double hit_at_3() const { return questions == 0 ? 0 : double(hits_at_3) / questions; }
  double fact_share() const { return questions == 0 ? 0 : double(facts) / questions; }
};

// Indexes the manuals in a fresh data folder under `scratch` (with the
// extraction worker `extractor`) and asks every question offline.
EvalFigures run_answer_eval(const std::filesystem::path& scratch,
                            const std::filesystem::path& extractor);

// The same for any manuals and questions.
EvalFigures run_eval(const std::filesystem::path& scratch, const std::filesystem::path& extractor,
                     const std::vector<EvalManual>& manuals,
                     const std::vector<EvalQuestion>& questions);

// Offline answers on a library a server built (its data folder), for timing
// the whole answer in process on a large library: each question's time and
// the questions answered without a citation.
struct LibraryRun {
  std::vector<double> millis;
  std::vector<std::string> uncited;
};
LibraryRun ask_library(const std::filesystem::path& data_folder, const std::string& user_sub,
                       const std::vector<std::string>& questions);

// The figures of the outcomes of one half.
EvalFigures figures_of_half(const EvalFigures& all, const std::string& half);

}  // namespace keelory::server::chat::testing
