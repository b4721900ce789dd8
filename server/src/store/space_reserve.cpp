/*
 * Holds a fixed-size, fully allocated file as spare disk room; refill and release both take the
 * mutex, so they never interleave.
 */
#include "store/space_reserve.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "core/unique_fd.h"

namespace keelory::server {

std::uintmax_t SpaceReserve::free_bytes() const {
  std::error_code error;
  const auto space = std::filesystem::space(file_.parent_path(), error);
  // When the space cannot be read, the disk counts as full: refill then does nothing and release
  // gives the room back.
  return error ? 0 : space.available;
}

void SpaceReserve::refill() {
  std::lock_guard lock(mutex_);
  std::error_code error;
  if (std::filesystem::file_size(file_, error) == bytes_ && !error) return;
  // With bytes_ at 100 MB, refilling needs at least 400 MB available.
  if (free_bytes() / 4 < bytes_) return;
  UniqueFd fd(::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return;
  // Allocated, not only sized: a sparse file would keep no room aside.
  const bool kept = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes_)) == 0;
  fd.reset();
  // A failed allocation removes the file, so no partial reserve stays behind.
  if (!kept) std::filesystem::remove(file_, error);
}

bool SpaceReserve::release(bool force) {
  std::lock_guard lock(mutex_);
  if (!force && free_bytes() >= bytes_) return false;
  std::error_code error;
  // True only if a file was there to remove.
  return std::filesystem::remove(file_, error);
}

}  // namespace keelory::server
