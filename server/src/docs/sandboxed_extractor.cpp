/*
 * Runs the document extraction worker as a child process in a private temporary folder, passing it
 * the document's kind, path and limits, and reads its output as newline-separated protocol
 * messages. Page messages are collected, progress messages push back the deadline and are passed
 * to `on_progress`, and a done or error message marks how the run ended. The read loop stops on
 * cancellation, end of output, the deadline or too much output; the worker's process group is then
 * always killed and reaped before the pages are sorted and a status and detail chosen.
 */
#include "docs/sandboxed_extractor.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "docs/child_process.h"
#include "docs/pdf_text.h"
#include "docs/worker_protocol.h"

namespace keelory::server::docs {
namespace {

constexpr std::size_t kLastLineBytes = 64 * 1024;
constexpr std::size_t kProgressBytes = 256 * 1024;
// How often the loop wakes while the worker is silent, so a cancellation is noticed within about
// this long.
constexpr auto kCancelCheck = std::chrono::milliseconds(200);

// A private folder for one run of the worker, removed with whatever the worker
// and the programs it started left in it.
class RunFolder {
 public:
  // mkdtemp replaces the XXXXXX in place with a unique name and creates the folder; on failure
  // `path_` stays empty, which `extract` checks before starting the worker.
  explicit RunFolder(const std::filesystem::path& parent) {
    std::error_code ignored;
    std::filesystem::create_directories(parent, ignored);
    std::string pattern = (parent / "run-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~RunFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// SIGXCPU and SIGKILL count as running out of time, like the wall-clock deadline; any other stop
// without a done or error message reads as a crash.
std::string stopped_detail(bool timed_out, int signal) {
  if (timed_out || signal == SIGXCPU || signal == SIGKILL) {
    return "Reading the document took longer than allowed.";
  }
  return "The document could not be read; the reader stopped unexpectedly.";
}

}  // namespace

std::vector<int> ExtractionResult::ocr_pages() const {
  std::vector<int> numbers;
  for (const auto& page : pages) {
    if (page.ocr) numbers.push_back(page.number);
  }
  return numbers;
}

// The return after the switch covers a value outside the three enumerators.
const char* to_string(ExtractionStatus status) {
  switch (status) {
    case ExtractionStatus::complete:
      return "complete";
    case ExtractionStatus::partial:
      return "partial";
    case ExtractionStatus::unreadable:
      return "unreadable";
  }
  return "unreadable";
}

SandboxedExtractor::SandboxedExtractor(std::filesystem::path worker, ExtractionLimits limits,
                                       std::filesystem::path scratch)
    : worker_(std::move(worker)), limits_(limits), scratch_(std::move(scratch)) {}

// A set, non-empty environment variable wins; otherwise the worker is looked for beside the
// running program, and the bare name is returned when /proc/self/exe cannot be read.
std::filesystem::path SandboxedExtractor::default_worker() {
  if (const char* env = std::getenv("KEELORY_EXTRACT_WORKER"); env != nullptr && *env != '\0') {
    return env;
  }
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "keelory-extract";
  return self.parent_path() / "keelory-extract";
}

ExtractionResult SandboxedExtractor::extract(
    const std::filesystem::path& file, DocumentKind kind, const std::atomic<bool>* cancelled,
    const std::function<void(const ExtractionProgress&)>& on_progress) const {
  ExtractionResult result;
  // Declared before `child`, so the folder is removed only after the worker has been waited for.
  const RunFolder run_folder(scratch_.empty() ? std::filesystem::temp_directory_path() : scratch_);
  if (run_folder.path().empty()) {
    result.detail = "The document reader could not make its temporary folder.";
    return result;
  }
  auto child = ChildProcess::start(
      {worker_.string(), worker_protocol::kind_name(kind), file.string(),
       std::to_string(limits_.cpu_seconds), std::to_string(limits_.memory_bytes),
       std::to_string(limits_.max_text_bytes), std::to_string(limits_.ocr_page_cpu_seconds)},
      // The recogniser's own threads stay off: the worker reads pages in
      // parallel itself, and more threads than cores only slow it.
      {"TMPDIR=" + run_folder.path().string(), "OMP_THREAD_LIMIT=1"});
  if (!child) {
    result.detail = "The document reader could not be started.";
    return result;
  }

  // What the worker may write: the text limit, twice that in words'
  // positions, its progress and its last line. More means it ignored the
  // limit; what it sent beyond is never held.
  const std::size_t most_output = 3 * limits_.max_text_bytes + kLastLineBytes + kProgressBytes;
  const auto started = ChildProcess::Clock::now();
  auto deadline = started + limits_.wall_clock;
  std::string buffer;
  std::size_t received = 0;
  bool finished = false;
  bool failed = false;
  bool timed_out = false;
  bool too_long = false;
  // Parses each complete line and leaves a trailing partial line in `buffer` for the next read;
  // lines that do not parse are skipped.
  auto consume_lines = [&] {
    size_t start = 0;
    for (size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
      auto message =
          worker_protocol::parse_line(std::string_view(buffer).substr(start, end - start));
      if (!message) continue;
      switch (message->type) {
        case worker_protocol::Message::Type::page:
          result.pages.push_back(std::move(message->page));
          break;
        case worker_protocol::Message::Type::progress: {
          // A scan's pages each add to the time allowed, counted from the start.
          const int pages = std::clamp(message->pages, 0, 100000);
          // With the defaults and 10 pages: 120 s + 20 s × 10 / 2 = 220 s from the start. `max`
          // keeps a later, smaller count from shortening it, and the clamp bounds the product.
          deadline = std::max(deadline,
                              started + limits_.wall_clock +
                                  std::chrono::seconds(limits_.ocr_page_cpu_seconds) * pages / 2);
          if (on_progress) {
            on_progress(ExtractionProgress{message->done, message->pages, result.pages});
          }
          break;
        }
        case worker_protocol::Message::Type::done:
          finished = true;
          break;
        case worker_protocol::Message::Type::error:
          failed = true;
          result.detail = message->detail;
          break;
      }
    }
    buffer.erase(0, start);
  };
  for (;;) {
    if (cancelled != nullptr && cancelled->load()) break;
    // Each wait ends at the deadline or 200 ms from now, whichever comes first.
    const auto step = std::min(deadline, ChildProcess::Clock::now() + kCancelCheck);
    const std::size_t before = buffer.size();
    const auto read = child->read_some(buffer, step);
    if (read == ChildProcess::Read::data) {
      // Counts every byte of the run, consumed or not, and is checked before parsing, so an
      // oversized chunk is never parsed.
      received += buffer.size() - before;
      if (received > most_output) {
        too_long = true;
        break;
      }
      consume_lines();
    } else if (read == ChildProcess::Read::end) {
      consume_lines();
      break;
    } else if (ChildProcess::Clock::now() >= deadline) {
      timed_out = true;
      break;
    }
  }
  // Always, not only on a time-out: an OCR program the worker started may
  // outlive a worker that crashed or hit its CPU limit.
  child->kill_group();
  // Reaps the killed worker; its signal chooses the message in `stopped_detail`.
  const ChildProcess::Exit exit = child->wait();

  // Recognised pages arrive in no set order.
  std::sort(result.pages.begin(), result.pages.end(),
            [](const ExtractedPage& a, const ExtractedPage& b) { return a.number < b.number; });
  // Too much output overrides a done message; an error keeps the worker's detail. Three pages
  // followed by an error give `partial` with that detail, no pages give `unreadable`.
  if (too_long) {
    finished = false;
    result.detail = worker_protocol::text_limit_detail(limits_.max_text_bytes);
  } else if (finished) {
    result.status = ExtractionStatus::complete;
  } else if (!failed) {
    result.detail = stopped_detail(timed_out, exit.signal);
  }
  if (result.status != ExtractionStatus::complete) {
    result.status = result.pages.empty() ? ExtractionStatus::unreadable : ExtractionStatus::partial;
  } else if (result.pages.empty()) {
    result.status = ExtractionStatus::unreadable;
    result.detail = (kind == DocumentKind::pdf && !ocr_available())
                        ? "No text was found in the document, and text recognition (OCR) is not "
                          "installed to read scanned pages."
                        : "No text was found in the document.";
  }
  return result;
}

}  // namespace keelory::server::docs
