/*
 * Replaces a file through a hidden temporary beside it that is flushed and then renamed over it,
 * and reads a file whole. Failures pass through io_failure: a full disk becomes DiskFull, and
 * anything else becomes a std::runtime_error carrying the path and the system's message.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/failure.h"
#include "core/random.h"
#include "core/unique_fd.h"

namespace keelory::server {
namespace {

// Reads errno, so it must run straight after the call that failed.
[[noreturn]] void io_failure(const std::string& what, const std::filesystem::path& path) {
  if (is_disk_full(errno)) throw DiskFull();
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           mode_t mode) {
  const auto folder =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  // The random suffix keeps concurrent writers of one target apart, and O_EXCL on the next line
  // refuses a name that already exists.
  const auto temporary = folder / ("." + target.filename().string() + "." + random_hex(6) + ".tmp");
  UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!file) io_failure("cannot create", temporary);
  try {
    std::size_t written = 0;
    while (written < content.size()) {
      const ssize_t n = ::write(file.get(), content.data() + written, content.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) io_failure("cannot write", temporary);
      written += static_cast<std::size_t>(n);
    }
    // open's mode is reduced by the umask, so fchmod sets `mode` exactly.
    if (::fchmod(file.get(), mode) != 0) io_failure("cannot set permissions of", temporary);
    if (::fsync(file.get()) != 0) io_failure("cannot flush", temporary);
    if (!file.close()) io_failure("cannot close", temporary);
    // rename replaces a file only within one file system, which is why the temporary is made in
    // the target's folder.
    if (::rename(temporary.c_str(), target.c_str()) != 0) io_failure("cannot rename", target);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // Syncing the folder makes the rename itself outlast a crash; a folder that cannot be opened
  // skips this step.
  const UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) ::fsync(directory.get());
}

std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace keelory::server
