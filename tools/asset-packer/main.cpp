// keelory-asset-packer UI_DIR OUTPUT.cpp FUNCTION
// Packs every file of a UI build folder into a C++ source (see packer.h). The
// output is only rewritten when its content changes, so unchanged assets cause
// no recompilation.
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>

#include "packer.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: keelory-asset-packer UI_DIR OUTPUT.cpp FUNCTION\n";
    return 2;
  }
  const std::filesystem::path ui_dir = argv[1];
  const std::filesystem::path output = argv[2];
  try {
    if (!std::filesystem::is_directory(ui_dir)) {
      std::cerr << "keelory-asset-packer: not a folder: " << ui_dir << "\n";
      return 1;
    }
    const std::string source =
        keelory::packer::generate_source(keelory::packer::pack_folder(ui_dir), argv[3]);
    {
      std::ifstream existing(output, std::ios::binary);
      const std::string old((std::istreambuf_iterator<char>(existing)),
                            std::istreambuf_iterator<char>());
      if (existing && old == source) return 0;
    }
    const std::filesystem::path temporary = output.string() + ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << source;
      if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, output);
  } catch (const std::exception& error) {
    std::cerr << "keelory-asset-packer: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
