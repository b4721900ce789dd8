#pragma once

#include <filesystem>
#include <optional>

#include "docs/extraction.h"
#include "docs/pdf_text.h"

namespace keelory::server::docs {

// Reads a file's text in this process, by kind. Meant for the extraction
// worker; the server itself goes through SandboxedExtractor.
std::optional<ExtractionError> extract_file(const std::filesystem::path& file, DocumentKind kind,
                                            const PageSink& sink, const PdfOptions& pdf = {});

}  // namespace keelory::server::docs
