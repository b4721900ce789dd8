// keelory-extract: reads one document's text under resource limits and writes
// it as lines of JSON on standard output (see worker_protocol.h).
//
//   keelory-extract KIND FILE CPU_SECONDS MEMORY_BYTES TEXT_BYTES
//
// The limits are applied before the file is opened, so everything the parser
// does, and any program it starts, runs under them. The page lines written
// add up to at most TEXT_BYTES; reading stops once that much was written.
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
  explicit PageWriter(std::size_t budget) : left_(budget) {}

  void write(ExtractedPage page) {
    std::string line = worker_protocol::page_line(page);
    if (line.size() <= left_) {
      left_ -= line.size();
      write_all(line);
      return;
    }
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
};

void apply_limits(unsigned long long cpu_seconds, unsigned long long memory_bytes) {
  rlimit cpu{cpu_seconds, cpu_seconds + 1};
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
  if (argc != 6 || !parse_number(argv[3], cpu) || !parse_number(argv[4], memory) ||
      !parse_number(argv[5], text_bytes)) {
    std::fputs("usage: keelory-extract KIND FILE CPU_SECONDS MEMORY_BYTES TEXT_BYTES\n", stderr);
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
  apply_limits(cpu, memory);
  PageWriter writer(static_cast<std::size_t>(text_bytes));
  try {
    auto error = extract_file(argv[2], *kind,
                              [&writer](ExtractedPage page) { writer.write(std::move(page)); });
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
