#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace keelory::packer {

struct PackedFile {
  std::string key;  // "/" + path relative to the UI folder, forward slashes
  std::vector<std::uint8_t> compressed;
  std::size_t size = 0;
  std::string digest;  // "'sha256-…'" for .js files, else empty
};

// Every regular file under `ui_dir`, compressed with Brotli at its best
// quality, sorted by key. Throws std::runtime_error on a read or encode error.
std::vector<PackedFile> pack_folder(const std::filesystem::path& ui_dir);

// "'sha256-<standard Base64 of SHA-256(bytes)>'".
std::string script_digest(const std::vector<std::uint8_t>& bytes);

// Digest sources of the .js files, sorted by key without regard to case.
std::vector<std::string> sorted_script_digests(const std::vector<PackedFile>& files);

// C++ source defining `keelory_ai_desktop_lib::<function>()`.
std::string generate_source(const std::vector<PackedFile>& files, const std::string& function);

}  // namespace keelory::packer
