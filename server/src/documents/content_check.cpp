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

// Well-formed UTF-8 with no control bytes other than tab, line feed, form
// feed and carriage return (a leading byte-order mark is fine).
bool is_plain_text(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
      if (c == 0x7F) return false;
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned int code = 0;
    if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
                          (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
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
