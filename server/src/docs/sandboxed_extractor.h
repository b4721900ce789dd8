#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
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
// with CPU, memory and wall-clock limits, so that a file that makes the parser
// spin, swell or crash costs a bounded amount and never takes the server down.
class SandboxedExtractor {
 public:
  SandboxedExtractor(std::filesystem::path worker, ExtractionLimits limits = {});

  ExtractionResult extract(const std::filesystem::path& file, DocumentKind kind) const;

  // The worker installed beside the running program, unless the environment
  // names another one (KEELORY_EXTRACT_WORKER).
  static std::filesystem::path default_worker();

 private:
  std::filesystem::path worker_;
  ExtractionLimits limits_;
};

const char* to_string(ExtractionStatus status);

}  // namespace keelory::server::docs
