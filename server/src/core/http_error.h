#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>

namespace keelory::server {

// A request failure that the client is told about: thrown anywhere below a
// handler and turned, in one place, into `{"detail": detail}` with `status`.
// The detail is shown to users, so it never carries secrets or file paths.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, std::string detail)
      : std::runtime_error(detail), status_(status), detail_(std::move(detail)) {}

  int status() const { return status_; }
  const std::string& detail() const { return detail_; }

 private:
  int status_;
  std::string detail_;
};

// A write that found no room on the data folder's disk. Whatever wrote it
// leaves nothing half written (atomic files, transactions), so the user is
// told to make room and loses nothing.
inline constexpr const char* kDiskFullDetail =
    "The disk holding your Keelory data is full. Delete documents or free space on this "
    "computer.";
class DiskFull : public HttpError {
 public:
  DiskFull() : HttpError(507, kDiskFullDetail) {}
};
// Whether the errno `code` of a failed write means that there is no room: the
// disk is full, the user's quota is used up or the file size limit is reached.
inline bool is_disk_full(int code) { return code == ENOSPC || code == EDQUOT || code == EFBIG; }

inline HttpError bad_request(std::string detail) { return {400, std::move(detail)}; }
inline HttpError not_found(std::string detail) { return {404, std::move(detail)}; }
inline HttpError unprocessable(std::string detail) { return {422, std::move(detail)}; }

}  // namespace keelory::server
