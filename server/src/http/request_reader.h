#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace keelory::server {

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
  std::map<std::string, std::string> headers;  // names in lower case; the first of a repeated name

  const std::string* header(const std::string& lower_case_name) const {
    const auto found = headers.find(lower_case_name);
    return found == headers.end() ? nullptr : &found->second;
  }
};

// Reads one request from the bytes a connection receives, in whatever pieces
// they arrive, on Boost.Beast's HTTP/1.1 parser: it refuses conflicting
// framing (two lengths, a length with chunked coding), validates chunk sizes,
// extensions and trailers, and stops after the head so that the head can be
// judged before any of the body is taken. On top of it we refuse what it lets
// through but a request must not hold: obsolete line folding, bare line feeds,
// a second Host, Content-Length or Transfer-Encoding field, chunked coding in
// HTTP/1.0 and any coding but chunked. Every refusal answers the status to
// send; the connection is then closed, as nothing after a bad frame can be
// trusted to start a request.
class RequestReader : private boost::beast::http::basic_parser<true> {
 public:
  enum class State {
    more,       // every byte given was taken; send more
    head_done,  // the head is read: judge it, set_body_limit(), then feed the body
    done,       // the request is complete; bytes after it were not taken
    refused,    // status() says what to answer
  };

  explicit RequestReader(const HeadLimits& limits);

  // Takes bytes from the front of `bytes` and says how many in `taken`.
  // Before the head is done, give it everything received so far: the head is
  // parsed only once its blank line is there.
  State feed(std::string_view bytes, std::size_t& taken);

  const RequestHead& head() const { return head_; }
  RequestHead& head() { return head_; }
  // After head_done: the announced length (none for chunked bodies).
  std::optional<std::uint64_t> content_length() const;
  bool has_body() const;
  bool keep_alive() const;
  // After head_done: a longer body is refused with 413 before it is read
  // (announced) or as soon as it passes the limit (chunked).
  // False when the announced length is over it already.
  bool set_body_limit(std::size_t max_body_bytes);
  std::string& body() { return body_; }
  int status() const { return status_; }

 private:
  State refuse(int status);
  State refuse(const boost::beast::error_code& ec, std::string_view head);

  using Text = boost::beast::string_view;
  void on_request_impl(boost::beast::http::verb method, Text method_text, Text target, int version,
                       boost::beast::error_code& ec) override;
  void on_response_impl(int, Text, int, boost::beast::error_code&) override {}
  void on_field_impl(boost::beast::http::field name, Text name_text, Text value,
                     boost::beast::error_code& ec) override;
  void on_header_impl(boost::beast::error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                         boost::beast::error_code& ec) override;
  std::size_t on_body_impl(Text body, boost::beast::error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, Text extensions,
                            boost::beast::error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, Text body,
                                 boost::beast::error_code& ec) override;
  void on_finish_impl(boost::beast::error_code&) override {}

  HeadLimits limits_;
  RequestHead head_;
  std::string body_;
  std::size_t fields_ = 0;
  std::size_t trailer_bytes_ = 0;
  std::size_t scanned_ = 0;  // bytes already searched for the head's end
  int status_ = 0;           // set by a callback that refuses
  bool head_reported_ = false;
  bool chunk_line_next_ = false;  // a chunk-size line is the next thing to read
  bool seen_host_ = false;
  bool seen_length_ = false;
  bool seen_coding_ = false;
};

// Bounds on the framing inside a chunked body: one chunk-size line's
// extensions, all trailer fields together, and the bytes of any one
// chunk-size line or of the last chunk with its trailers as sent.
inline constexpr std::size_t kMaxChunkLineBytes = 1024;
inline constexpr std::size_t kMaxTrailerBytes = 8 * 1024;
inline constexpr std::size_t kMaxChunkFrameBytes = 16 * 1024;

}  // namespace keelory::server
