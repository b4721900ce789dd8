#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keelory::server::wire {

// Limits on what one request may hold before its body.
struct HeadLimits {
  std::size_t max_target_bytes = 8 * 1024;
  std::size_t max_head_bytes = 64 * 1024;  // request line and every header line
  std::size_t max_header_count = 100;
};

// The request line and headers of one HTTP/1.x request.
struct RequestHead {
  std::string method;
  std::string target;  // as sent: path and query, still percent-encoded
  int minor_version = 1;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order

  // The first value of a header (names in lower case).
  std::optional<std::string> header(std::string_view lower_case_name) const;
};

// What parse_head() made of the bytes received so far.
struct HeadResult {
  enum class Kind { incomplete, complete, refused };
  Kind kind = Kind::incomplete;
  RequestHead head;
  std::size_t consumed = 0;  // complete: bytes of the head, its blank line included
  int status = 0;            // refused: 400, 414, 431 or 505
};

// Parses a request head from the start of `bytes`. Empty lines before the
// request line are skipped, as RFC 9112 asks. Refuses a head over its limits
// as soon as the bytes show it, so a client cannot make the server hold more
// than `max_head_bytes` of it.
HeadResult parse_head(std::string_view bytes, const HeadLimits& limits);

// %XX decoding; `plus_as_space` for query strings. Malformed escapes are kept
// as they are.
std::string percent_decode(std::string_view text, bool plus_as_space);

// "/a%20b?x=1&y" -> path "/a b", query {x: "1", y: ""}; the first of a
// repeated name wins.
void split_target(std::string_view target, std::string& path,
                  std::map<std::string, std::string>& query);

// Decodes a chunked body as it arrives. feed() takes bytes from the front of
// `input` (erasing what it used) and appends the data to `body`.
class ChunkedDecoder {
 public:
  explicit ChunkedDecoder(std::size_t max_body_bytes) : max_body_bytes_(max_body_bytes) {}
  enum class State { more, done, malformed, too_large };
  State feed(std::string& input, std::string& body);

 private:
  enum class Step { size_line, data, data_end, trailer };
  Step step_ = Step::size_line;
  std::size_t remaining_ = 0;
  std::size_t trailer_bytes_ = 0;
  std::size_t max_body_bytes_;
};

}  // namespace keelory::server::wire
