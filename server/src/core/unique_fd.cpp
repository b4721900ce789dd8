/*
 * Ownership moves by swapping the held number with -1, so a moved-from or released UniqueFd holds
 * none and closes nothing.
 */
#include "core/unique_fd.h"

#include <unistd.h>

#include <utility>

namespace keelory::server {

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() noexcept { return std::exchange(fd_, -1); }

void UniqueFd::reset(int fd) noexcept {
  const int old = std::exchange(fd_, fd);
  // Skipping old == fd keeps reset(get()) from closing the descriptor it is told to keep.
  if (old >= 0 && old != fd) ::close(old);
}

bool UniqueFd::close() noexcept {
  const int fd = release();
  return fd >= 0 && ::close(fd) == 0;
}

}  // namespace keelory::server
