// keelory-extract: reads one document's text under resource limits and writes
// it as lines of JSON on standard output (see worker_protocol.h).
//
//   keelory-extract KIND FILE CPU_SECONDS MEMORY_BYTES TEXT_BYTES [OCR_PAGE_CPU_SECONDS]
//
// The limits are applied before the file is opened, so everything the parser
// does runs under them. The page lines written add up to at most TEXT_BYTES
// (words' positions aside, which have a budget of their own of twice that);
// reading stops once that much was written. A scan's pages are recognised
// under a CPU limit that grows by OCR_PAGE_CPU_SECONDS for each page to read,
// so a long scan is read whole while one page cannot spin for ever.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "docs/extract_file.h"
#include "docs/pdf_text.h"
#include "docs/worker_protocol.h"

namespace {

using namespace keelory::server::docs;

bool parse_number(std::string_view text, unsigned long long& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

void write_all(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Thrown out of the extractor once the text budget is spent: nothing more of
// the file needs reading.
struct TextBudgetSpent {};

// Writes page lines while their total size stays within the budget; the page
// that would pass it is cut (at a character boundary) to what is left.
class PageWriter {
 public:
  explicit PageWriter(std::size_t budget) : left_(budget), words_left_(2 * budget) {}

  void write(ExtractedPage page) {
    std::string line = worker_protocol::page_line(page, false);
    if (line.size() <= left_) {
      left_ -= line.size();
      if (!page.words.empty()) {
        std::string with_words = worker_protocol::page_line(page);
        if (with_words.size() - line.size() <= words_left_) {
          words_left_ -= with_words.size() - line.size();
          line = std::move(with_words);
        }
      }
      write_all(line);
      return;
    }
    page.words.clear();
    std::size_t keep = page.text.size();
    while (keep > 0 && line.size() > left_) {
      keep = std::min(keep - 1, keep * left_ / line.size());
      while (keep > 0 && (static_cast<unsigned char>(page.text[keep]) & 0xC0) == 0x80) --keep;
      ExtractedPage cut = page;
      cut.text.resize(keep);
      line = worker_protocol::page_line(cut);
    }
    if (keep > 0) write_all(line);
    left_ = 0;
    throw TextBudgetSpent{};
  }

 private:
  std::size_t left_;
  std::size_t words_left_;
};

// The hard CPU limit leaves room for the recognition of the most pages read;
// the soft one, which stops the worker, is raised only as pages are counted.
void apply_limits(unsigned long long cpu_seconds, unsigned long long memory_bytes,
                  unsigned long long ocr_page_seconds) {
  const PdfOptions defaults;
  rlimit cpu{cpu_seconds,
             cpu_seconds + 1 + ocr_page_seconds * static_cast<unsigned>(defaults.max_ocr_pages)};
  setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
  rlimit memory{memory_bytes, memory_bytes};
  setrlimit(RLIMIT_AS, &memory);
#else
  (void)memory_bytes;
#endif
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long cpu = 0;
  unsigned long long memory = 0;
  unsigned long long text_bytes = 0;
  unsigned long long ocr_page_seconds = 0;
  if ((argc != 6 && argc != 7) || !parse_number(argv[3], cpu) || !parse_number(argv[4], memory) ||
      !parse_number(argv[5], text_bytes) ||
      (argc == 7 && !parse_number(argv[6], ocr_page_seconds))) {
    std::fputs(
        "usage: keelory-extract KIND FILE CPU_SECONDS MEMORY_BYTES TEXT_BYTES "
        "[OCR_PAGE_CPU_SECONDS]\n",
        stderr);
    return 2;
  }
  auto kind = worker_protocol::kind_from_name(argv[1]);
  if (!kind) {
    write_all(worker_protocol::error_line("Unknown document kind."));
    return 2;
  }
  // A server that is killed takes its reading with it (an OCR program already
  // started ends at the CPU limit it inherits).
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) return 1;
  apply_limits(cpu, memory, ocr_page_seconds);
  PageWriter writer(static_cast<std::size_t>(text_bytes));
  PdfOptions pdf;
  pdf.on_ocr_start = [cpu, ocr_page_seconds](int pages) {
    rlimit limit{};
    getrlimit(RLIMIT_CPU, &limit);
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    // From the CPU time spent so far: the text layer of a long document may
    // have taken a good part of the first allowance.
    const auto spent = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec);
    limit.rlim_cur = std::min<rlim_t>(
        limit.rlim_max, std::max<rlim_t>(cpu, spent + cpu / 2) +
                            ocr_page_seconds * static_cast<unsigned>(std::max(pages, 0)));
    setrlimit(RLIMIT_CPU, &limit);
    write_all(worker_protocol::progress_line(0, pages));
  };
  pdf.on_ocr_progress = [](int done, int pages) {
    write_all(worker_protocol::progress_line(done, pages));
  };
  try {
    auto error = extract_file(
        argv[2], *kind, [&writer](ExtractedPage page) { writer.write(std::move(page)); }, pdf);
    write_all(error ? worker_protocol::error_line(error->detail) : worker_protocol::done_line());
  } catch (const TextBudgetSpent&) {
    write_all(worker_protocol::error_line(
        worker_protocol::text_limit_detail(static_cast<std::size_t>(text_bytes))));
  } catch (const std::bad_alloc&) {
    write_all(worker_protocol::error_line(
        "The document needs more memory to read than is allowed, so its text was not read."));
  } catch (const std::exception&) {
    write_all(worker_protocol::error_line("The document could not be read."));
  }
  return 0;
}
