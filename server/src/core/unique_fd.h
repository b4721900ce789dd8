#pragma once

namespace keelory::server {

// Owns one open file descriptor and closes it when destroyed. Move-only; -1
// means none. close() is never retried on EINTR: on Linux the descriptor is
// released even then, and a retry could close one another thread just opened.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept;
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up without closing it; the caller owns it.
  int release() noexcept;

  // Closes the descriptor held, if any, and holds `fd` instead.
  void reset(int fd = -1) noexcept;

  // Closes now and says whether close() succeeded: a file written through the
  // descriptor may report a failed write only here. False when it held none.
  // Holds none afterwards.
  bool close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace keelory::server
