#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace keelory::server {

// Replaces `target` with `content` so that a crash at any moment leaves either
// the old file or the new one, never a part: a temporary file in the same
// folder, fsync, rename over the target, fsync of the folder. `mode` is the
// new file's permission bits. Throws std::runtime_error on failure (the
// temporary file is removed).
void write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           mode_t mode = 0644);

// The whole file; throws std::runtime_error when it cannot be read.
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace keelory::server
