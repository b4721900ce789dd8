// The DOCX text reader on any bytes: it reads the file or refuses it with a
// reason, within its limits.
#include "docs/docx_text.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader takes a path, as the extraction worker gives it.
  static const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                            ("keelory-fuzz-" + std::to_string(getpid()) + ".docx");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::size_t text_bytes = 0;
  keelory::server::docs::extract_docx(
      file, [&](keelory::server::docs::ExtractedPage page) { text_bytes += page.text.size(); },
      {.max_entries = 200, .max_total_uncompressed = 8u << 20, .max_body_bytes = 8u << 20});
  std::filesystem::remove(file);
  return 0;
}
