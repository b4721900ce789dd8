#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace keelory::server {

// No answer came: the connection failed, the time ran out, or the answer
// was larger than allowed. what() is for people; `detail` is the transport's
// own words.
class NoAnswer : public std::runtime_error {
 public:
  enum class Reason { unreachable, timed_out, too_large };
  NoAnswer(Reason reason, const std::string& message, std::string detail = {})
      : std::runtime_error(message), reason_(reason), detail_(std::move(detail)) {}
  Reason reason() const { return reason_; }
  const std::string& detail() const { return detail_; }

 private:
  Reason reason_;
  std::string detail_;
};

// One part of a multipart/form-data body: a field, or a file when
// `filename` is set.
struct FormPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string data;
};

// One request from this server to a configured service (a cloud keelory-api,
// an issuer's key set). Never follows redirects; plain http only for an
// address a checked setting names on this machine.
struct OutboundRequest {
  std::string method = "GET";  // or "POST"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::vector<FormPart> form;  // a multipart POST instead of `body`
  long connect_seconds = 10;
  long total_seconds = 0;  // 0: no limit beyond the stall rule (30 s without a byte)
  std::size_t max_bytes = 1024 * 1024;
  std::function<void(std::size_t)> on_bytes;  // hears every piece of the answer
};

struct OutboundAnswer {
  long status = 0;
  std::string body;
};

// Any HTTP status is an answer; throws NoAnswer otherwise.
OutboundAnswer send_request(const OutboundRequest& request);

}  // namespace keelory::server
