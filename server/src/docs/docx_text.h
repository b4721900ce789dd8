#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "docs/extraction.h"

namespace keelory::server::docs {

// Bounds checked against the archive's directory before anything is unzipped,
// and again while the body is read (declared sizes can lie).
struct DocxLimits {
  std::int64_t max_entries = 5000;
  std::uint64_t max_total_uncompressed = 512ull << 20;
  std::uint64_t max_body_bytes = 128ull << 20;
};

// Reads the body of a Word document: paragraphs, headings and tables in
// document order, tables one row per line with " | " between cells. Pages
// follow the page breaks Word recorded when it last laid the document out,
// else the explicit page breaks. Returns an error for anything that is not a
// readable DOCX or breaks a limit.
std::optional<ExtractionError> extract_docx(const std::filesystem::path& file, const PageSink& sink,
                                            const DocxLimits& limits = {});

}  // namespace keelory::server::docs
