#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "docs/extraction.h"

namespace keelory::server::docs {

struct PdfOptions {
  // Recognise pages that have no text layer, when the recogniser's language
  // data is installed.
  bool ocr = true;
  // Pages recognised at once, each by an engine of its own.
  int ocr_threads = 2;
  // Beyond this many, pages without a text layer stay unread: far more than
  // any manual, it bounds what one upload can cost.
  int max_ocr_pages = 2000;
  // A page drawn without an image of its own size (vector drawings, a scan
  // whose size is not found) is read at this resolution.
  int ocr_dpi = 300;
  std::chrono::seconds ocr_page_limit{60};
  // Told once how many pages will be recognised, before the first.
  std::function<void(int pages)> on_ocr_start = {};
  // Told after each recognised page: how many of them are done.
  std::function<void(int done, int pages)> on_ocr_progress = {};
};

// Reads a PDF's text page by page, pages with a text layer first, then the
// recognised ones (in parallel, so in no set order). Returns an error when the
// file cannot be opened as a PDF or needs a password.
std::optional<ExtractionError> extract_pdf(const std::filesystem::path& file, const PageSink& sink,
                                           const PdfOptions& options = {});

// True when pages without a text layer can be recognised on this machine.
bool ocr_available();

}  // namespace keelory::server::docs
