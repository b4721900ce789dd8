#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "docs/extraction.h"

namespace keelory::server::docs {

struct PdfOptions {
  // Recognise pages that have no text layer with Tesseract, when installed.
  bool ocr = true;
  // Scanned manuals can run to hundreds of pages; beyond this many, pages
  // without a text layer stay unread rather than holding the upload for long.
  int max_ocr_pages = 60;
  int ocr_dpi = 300;
  std::chrono::seconds ocr_page_limit{60};
};

// Reads a PDF's text page by page, pages with a text layer first, then the
// recognised ones. Returns an error when the file cannot be opened as a PDF or
// needs a password.
std::optional<ExtractionError> extract_pdf(const std::filesystem::path& file, const PageSink& sink,
                                           const PdfOptions& options = {});

// True when pages without a text layer can be recognised on this machine.
bool ocr_available();

}  // namespace keelory::server::docs
