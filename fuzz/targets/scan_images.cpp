// The search of a PDF's bytes for the sizes of the images it holds, which
// sets the resolution a scanned page is read at: on any bytes it finds sizes
// or none, and the resolution stays within its bounds.
#include "docs/scan_images.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace keelory::server::docs;
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("keelory-fuzz-scan-" + std::to_string(getpid()) + ".pdf");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto sizes = image_sizes_in(file);
  for (const ImageSize& image : sizes) {
    if (image.width < 16 || image.height < 16) std::abort();
  }
  for (const auto& [width, height] : {std::pair{612.0, 792.0}, {595.0, 842.0}, {0.0, 0.0}}) {
    const int dpi = native_dpi(sizes, width, height, 300);
    if (dpi != 300 && (dpi < 150 || dpi > 600)) std::abort();
  }
  std::filesystem::remove(file);
  return 0;
}
