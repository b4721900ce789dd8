#include "documents/content_check.h"

#include <zip.h>

#include <memory>

namespace keelory::server {
namespace {

constexpr zip_int64_t kMaxDocxEntries = 10000;
constexpr zip_uint64_t kMaxDocxUncompressedBytes = 512ull * 1024 * 1024;

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipSourceFreer {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

bool is_docx(std::string_view bytes) {
  if (!bytes.starts_with(std::string_view("PK\x03\x04", 4))) return false;
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, ZipSourceFreer> source(
      zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
  zip_error_fini(&error);
  if (!source) return false;
  zip_error_init(&error);
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) return false;
  zip_source_keep(source.get());  // the archive now shares the source; both release it
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  if (entries <= 0 || entries > kMaxDocxEntries) return false;
  zip_uint64_t uncompressed = 0;
  bool has_document = false;
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) return false;
    if ((stat.valid & ZIP_STAT_SIZE) != 0) uncompressed += stat.size;
    if (uncompressed > kMaxDocxUncompressedBytes) return false;
    if ((stat.valid & ZIP_STAT_NAME) != 0 && std::string_view(stat.name) == "word/document.xml") {
      has_document = true;
    }
  }
  return has_document;
}

// Text in UTF-16 with a byte-order mark: the only text allowed to hold NUL bytes.
bool is_utf16_text(std::string_view bytes) {
  return bytes.size() >= 2 && bytes.size() % 2 == 0 &&
         (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"));
}

// Text in UTF-8 or in a single-byte encoding (the reader falls back to one for
// bytes that are not UTF-8): no control bytes other than tab, line feed, form
// feed and carriage return. Programs and images fail this on their NUL bytes.
bool is_plain_text(std::string_view bytes) {
  if (is_utf16_text(bytes)) return true;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    if (c == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::optional<DocumentKind> detect_document_kind(std::string_view bytes) {
  if (bytes.starts_with("%PDF-")) return DocumentKind{"application/pdf", ".pdf"};
  if (is_docx(bytes)) {
    return DocumentKind{"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                        ".docx"};
  }
  if (!bytes.empty() && is_plain_text(bytes)) return DocumentKind{"text/plain", ".txt"};
  return std::nullopt;
}

}  // namespace keelory::server
