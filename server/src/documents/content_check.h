#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keelory::server {

struct DocumentKind {
  std::string media_type;  // what we send back when the file is viewed
  std::string extension;   // of the stored file: ".pdf", ".docx", ".txt"
};

// What the bytes really are, by content rather than by name: a PDF ("%PDF-"
// header), a Word document (a ZIP archive holding word/document.xml, checked
// for entry count and uncompressed size before anything is unpacked), or
// plain text (UTF-8 without NUL or other binary control bytes). Anything else,
// including an executable renamed ".pdf", is nullopt.
std::optional<DocumentKind> detect_document_kind(std::string_view bytes);

}  // namespace keelory::server
