#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "docs/extraction.h"

namespace keelory::server::docs {

// What a hostile or broken file may cost. The memory bound is not applied in
// sanitizer builds, whose shadow memory needs a huge address space.
struct ExtractionLimits {
  std::chrono::seconds wall_clock{120};
  int cpu_seconds = 90;
  std::uint64_t memory_bytes = 1536ull << 20;
  // Text kept per document: about 2,500 pages of a typical manual. A small
  // archive can unpack to gigabytes of text; what is beyond this is not read,
  // and the server never holds more than this of one document's text.
  std::size_t max_text_bytes = 8u << 20;
  // Each scanned page to recognise adds this much CPU time to the worker's
  // allowance and half as much to the wall clock (pages are read two at a
  // time), so that a long scan is read whole.
  int ocr_page_cpu_seconds = 20;
};

// How far the reading of a scan has come, and the pages read so far (in the
// order they came, not yet sorted).
struct ExtractionProgress {
  int ocr_done = 0;
  int ocr_pages = 0;
  const std::vector<ExtractedPage>& pages;
};

enum class ExtractionStatus {
  complete,    // every page that has text was read
  partial,     // a limit stopped reading; the pages read so far are kept
  unreadable,  // no text could be read; `detail` says why
};

struct ExtractionResult {
  ExtractionStatus status = ExtractionStatus::unreadable;
  std::vector<ExtractedPage> pages;  // in page order
  std::string detail;                // empty when complete

  std::vector<int> ocr_pages() const;
};

// Runs extraction in a separate worker process (the `keelory-extract` program)
// with CPU, memory, wall-clock and output limits, so that a file that makes the
// parser spin, swell or crash costs a bounded amount and never takes the server
// down. The worker and everything it starts (the OCR program) share one process
// group, which is killed when the run ends however it ends.
class SandboxedExtractor {
 public:
  // Each run gets a private temporary folder (the worker's TMPDIR, where OCR
  // page images go) inside `scratch`, removed when the run ends; an empty
  // `scratch` means the system's temporary folder.
  SandboxedExtractor(std::filesystem::path worker, ExtractionLimits limits = {},
                     std::filesystem::path scratch = {});

  // Thread-safe. When `cancelled` is given and becomes true, the worker is
  // stopped within a fraction of a second and the result is of no use.
  // `on_progress`, when given, is called on this thread as the worker tells
  // of each recognised page.
  ExtractionResult extract(
      const std::filesystem::path& file, DocumentKind kind,
      const std::atomic<bool>* cancelled = nullptr,
      const std::function<void(const ExtractionProgress&)>& on_progress = {}) const;

  // The worker installed beside the running program, unless the environment
  // names another one (KEELORY_EXTRACT_WORKER).
  static std::filesystem::path default_worker();

 private:
  std::filesystem::path worker_;
  ExtractionLimits limits_;
  std::filesystem::path scratch_;
};

const char* to_string(ExtractionStatus status);

}  // namespace keelory::server::docs
