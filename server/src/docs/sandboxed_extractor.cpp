#include "docs/sandboxed_extractor.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "docs/child_process.h"
#include "docs/pdf_text.h"
#include "docs/worker_protocol.h"

namespace keelory::server::docs {
namespace {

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

SandboxedExtractor::SandboxedExtractor(std::filesystem::path worker, ExtractionLimits limits)
    : worker_(std::move(worker)), limits_(limits) {}

std::filesystem::path SandboxedExtractor::default_worker() {
  if (const char* env = std::getenv("KEELORY_EXTRACT_WORKER"); env != nullptr && *env != '\0') {
    return env;
  }
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "keelory-extract";
  return self.parent_path() / "keelory-extract";
}

ExtractionResult SandboxedExtractor::extract(const std::filesystem::path& file,
                                             DocumentKind kind) const {
  ExtractionResult result;
  auto child = ChildProcess::start({worker_.string(), worker_protocol::kind_name(kind),
                                    file.string(), std::to_string(limits_.cpu_seconds),
                                    std::to_string(limits_.memory_bytes)});
  if (!child) {
    result.detail = "The document reader could not be started.";
    return result;
  }

  const auto deadline = ChildProcess::Clock::now() + limits_.wall_clock;
  std::string buffer;
  bool finished = false;
  bool failed = false;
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
  while (child->read_some(buffer, deadline)) consume_lines();
  consume_lines();

  const bool timed_out = child->timed_out();
  if (timed_out) child->kill_group();
  const ChildProcess::Exit exit = child->wait();

  std::sort(result.pages.begin(), result.pages.end(),
            [](const ExtractedPage& a, const ExtractedPage& b) { return a.number < b.number; });
  if (finished) {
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
