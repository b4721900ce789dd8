// The PDF text reader on any bytes, text layer only (recognition is too slow
// for fuzzing, and runs in the worker under its limits): it reads the file or
// refuses it with a reason.
#include "docs/pdf_text.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                            ("keelory-fuzz-" + std::to_string(getpid()) + ".pdf");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  keelory::server::docs::extract_pdf(file, [](keelory::server::docs::ExtractedPage) {},
                                     {.ocr = false});
  std::filesystem::remove(file);
  return 0;
}
