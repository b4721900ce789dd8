#pragma once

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

inline HttpError bad_request(std::string detail) { return {400, std::move(detail)}; }
inline HttpError not_found(std::string detail) { return {404, std::move(detail)}; }
inline HttpError unprocessable(std::string detail) { return {422, std::move(detail)}; }

}  // namespace keelory::server
