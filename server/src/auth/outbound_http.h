#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace keelory::server {

// No answer came: the connection failed, the time ran out, or the answer
// was larger than allowed. what() is for people.
class NoAnswer : public std::runtime_error {
 public:
  explicit NoAnswer(const std::string& message) : std::runtime_error(message) {}
};

// One request from this server to a configured service (a cloud keelory-api,
// an issuer's key set). Never follows redirects; plain http only for an
// address a checked setting names on this machine.
struct OutboundRequest {
  std::string method = "GET";  // or "POST"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  long connect_seconds = 10;
  long total_seconds = 0;  // 0: no limit beyond the stall rule (30 s without a byte)
  std::size_t max_bytes = 1024 * 1024;
};

struct OutboundAnswer {
  long status = 0;
  std::string body;
};

// Any HTTP status is an answer; throws NoAnswer otherwise.
OutboundAnswer send_request(const OutboundRequest& request);

}  // namespace keelory::server
