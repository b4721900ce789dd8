#include "http/request_reader.h"

#include <algorithm>
#include <boost/beast/http/error.hpp>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/text.h"

namespace keelory::server {
namespace {

namespace http = boost::beast::http;

std::string_view view(boost::beast::string_view text) { return {text.data(), text.size()}; }

// Where the blank line that ends a head starts (at a '\n'), from `from` on;
// npos when it has not arrived.
std::size_t find_head_end(std::string_view bytes, std::size_t from) {
  const std::size_t start = from >= 3 ? from - 3 : 0;
  return std::min(bytes.find("\n\r\n", start), bytes.find("\n\n", start));
}

// Every line of a head ends in CRLF and none continues the one before
// (obsolete folding): either would let a value read differently here and in
// a proxy in front of us.
bool plain_lines(std::string_view head) {
  for (auto at = head.find('\n'); at != std::string_view::npos; at = head.find('\n', at + 1)) {
    if (at == 0 || head[at - 1] != '\r') return false;
    if (at + 1 < head.size() && (head[at + 1] == ' ' || head[at + 1] == '\t')) return false;
  }
  return true;
}

// Whether `window` starts with a whole chunk-size line (after the CRLF that
// ends the chunk before) and, for the last chunk, its trailers: the parser is
// given a chunk's framing only once all of it is there, so that it reads it
// in one step. The line holds no control characters and closes every quoted
// extension value before its end (the parser would read an unclosed quote on
// into the chunk's data).
enum class Frame { incomplete, complete, malformed };
Frame chunk_frame(std::string_view window) {
  const std::size_t start = window.starts_with("\r\n") ? 2 : 0;
  const auto end = window.find("\r\n", start);
  if (end == std::string_view::npos) return Frame::incomplete;
  const auto control = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7F;
  };
  bool quoted = false;
  for (std::size_t i = start; i < end; ++i) {
    const char c = window[i];
    if (control(c)) return Frame::malformed;
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted && c == '\\') {
      if (++i == end || control(window[i])) return Frame::malformed;
    }
  }
  if (quoted) return Frame::malformed;
  const auto digits = window.substr(start, end - start);
  const auto size_end = std::min(digits.find_first_not_of("0123456789abcdefABCDEF"), digits.size());
  const bool last =
      size_end > 0 && digits.substr(0, size_end).find_first_not_of('0') == std::string_view::npos;
  if (last && window.find("\r\n\r\n", end) == std::string_view::npos) return Frame::incomplete;
  return Frame::complete;
}

// Nothing we may name in an error_code: the status a callback chose says why.
const boost::beast::error_code kRefusedByUs = http::error::bad_value;

}  // namespace

RequestReader::RequestReader(const HeadLimits& limits) : limits_(limits) {
  header_limit(static_cast<std::uint32_t>(
      std::min<std::size_t>(limits.max_head_bytes, std::numeric_limits<std::uint32_t>::max())));
  // Set per route once the head is read (none would refuse every length here).
  body_limit(std::numeric_limits<std::uint64_t>::max());
}

RequestReader::State RequestReader::refuse(int status) {
  status_ = status;
  return State::refused;
}

RequestReader::State RequestReader::refuse(const boost::beast::error_code& ec,
                                           std::string_view head) {
  if (status_ != 0) return State::refused;
  if (ec == http::error::header_limit) return refuse(431);
  if (ec == http::error::body_limit) return refuse(413);
  if (ec == http::error::bad_version) {
    // "PRI * HTTP/2.0": a well-formed request line of a version we do not speak.
    const auto line = head.substr(0, head.find('\r'));
    const auto first = line.find(' ');
    const auto last = line.rfind(' ');
    if (first != last && line.find(' ', first + 1) == last &&
        line.substr(last + 1).starts_with("HTTP/")) {
      return refuse(505);
    }
  }
  return refuse(400);
}

RequestReader::State RequestReader::feed(std::string_view bytes, std::size_t& taken) {
  taken = 0;
  if (status_ != 0) return State::refused;
  boost::beast::error_code ec;
  if (!head_reported_) {
    // RFC 9112 asks servers to ignore blank lines before a request line.
    if (!got_some()) {
      while (taken < bytes.size() && (bytes[taken] == '\r' || bytes[taken] == '\n')) ++taken;
    }
    const auto rest = bytes.substr(taken);
    // A request line longer than any target we take, refused by the same
    // rule whether or not the rest of the head has arrived.
    if (std::min(rest.find('\n'), rest.size()) > limits_.max_target_bytes + 64) {
      return refuse(414);
    }
    const auto end = find_head_end(rest, scanned_);
    if (end == std::string_view::npos) {
      if (rest.size() > limits_.max_head_bytes) return refuse(431);
      scanned_ = rest.size();
      return State::more;
    }
    const std::size_t head_bytes = end + (rest[end + 1] == '\r' ? 3 : 2);
    const auto head = rest.substr(0, head_bytes);
    if (head_bytes > limits_.max_head_bytes) return refuse(431);
    if (!plain_lines(head)) return refuse(400);
    const std::size_t parsed = put(boost::asio::const_buffer(head.data(), head.size()), ec);
    if (ec || !is_header_done() || parsed != head.size()) return refuse(ec, head);
    taken += parsed;
    head_reported_ = true;
    return State::head_done;
  }
  if (is_done() || bytes.empty()) return is_done() ? State::done : State::more;
  // The parser takes one step at a time (a chunk's line, or its data) from
  // at most one window of bytes, so that each chunk line is checked before it
  // is read and a chunk line or trailer section is refused at the same length
  // whether it came in one packet or in many: one that does not fit a window
  // never parses.
  while (!is_done() && taken < bytes.size()) {
    const auto window = bytes.substr(taken, kMaxChunkFrameBytes);
    if (chunk_line_next_) {
      const auto frame = chunk_frame(window);
      if (frame == Frame::malformed) return refuse(400);
      if (frame == Frame::incomplete) {
        if (window.size() == kMaxChunkFrameBytes) return refuse(400);
        return State::more;
      }
    }
    const std::size_t used = put(boost::asio::const_buffer(window.data(), window.size()), ec);
    taken += used;
    if (ec == http::error::need_more) {
      if (used > 0) continue;
      if (window.size() == kMaxChunkFrameBytes) return refuse(400);
      return State::more;
    }
    if (ec) return refuse(ec, {});
    if (used == 0) break;
  }
  return is_done() ? State::done : State::more;
}

std::optional<std::uint64_t> RequestReader::content_length() const {
  const auto length = boost::beast::http::basic_parser<true>::content_length();
  return length ? std::optional<std::uint64_t>(*length) : std::nullopt;
}

bool RequestReader::has_body() const { return chunked() || content_length().value_or(0) > 0; }

bool RequestReader::keep_alive() const {
  return boost::beast::http::basic_parser<true>::keep_alive();
}

bool RequestReader::set_body_limit(std::size_t max_body_bytes) {
  body_limit(std::uint64_t{max_body_bytes});
  return content_length().value_or(0) <= max_body_bytes;
}

void RequestReader::on_request_impl(http::verb, Text method_text, Text target, int version,
                                    boost::beast::error_code& ec) {
  if (target.size() > limits_.max_target_bytes) {
    status_ = 414;
    ec = kRefusedByUs;
    return;
  }
  head_.method.assign(method_text.data(), method_text.size());
  head_.target.assign(target.data(), target.size());
  head_.minor_version = version == 10 ? 0 : 1;
}

void RequestReader::on_field_impl(http::field name, Text name_text, Text value,
                                  boost::beast::error_code& ec) {
  const auto refuse_with = [&](int status) {
    status_ = status;
    ec = kRefusedByUs;
  };
  if (is_header_done()) {  // a trailer field: bounded, then dropped
    trailer_bytes_ += name_text.size() + value.size() + 4;
    if (trailer_bytes_ > kMaxTrailerBytes) refuse_with(400);
    return;
  }
  if (++fields_ > limits_.max_header_count) return refuse_with(431);
  // Two of these would let us and a proxy in front of us read different
  // requests from the same bytes.
  if (name == http::field::host) {
    if (std::exchange(seen_host_, true)) return refuse_with(400);
  } else if (name == http::field::content_length) {
    if (std::exchange(seen_length_, true)) return refuse_with(400);
  } else if (name == http::field::transfer_encoding) {
    if (std::exchange(seen_coding_, true)) return refuse_with(400);
    if (!equals_ignore_case(view(value), "chunked")) return refuse_with(501);
  }
  std::string key(name_text.data(), name_text.size());
  lower_in_place(key);
  head_.headers.emplace(std::move(key), std::string(value.data(), value.size()));
}

void RequestReader::on_header_impl(boost::beast::error_code& ec) {
  // RFC 9112: chunked coding in HTTP/1.0 is faulty framing.
  if (head_.minor_version == 0 && chunked()) {
    status_ = 400;
    ec = kRefusedByUs;
  }
  chunk_line_next_ = chunked();
}

void RequestReader::on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                                      boost::beast::error_code&) {
  // Within the route's limit: set_body_limit() said so before any body came.
  if (content_length) body_.reserve(static_cast<std::size_t>(*content_length));
}

std::size_t RequestReader::on_body_impl(Text body, boost::beast::error_code&) {
  body_.append(body.data(), body.size());
  return body.size();
}

void RequestReader::on_chunk_header_impl(std::uint64_t size, Text extensions,
                                         boost::beast::error_code& ec) {
  if (extensions.size() > kMaxChunkLineBytes) {
    status_ = 400;
    ec = kRefusedByUs;
  }
  chunk_line_next_ = size == 0;  // the last chunk's line is read with its trailers
}

std::size_t RequestReader::on_chunk_body_impl(std::uint64_t remain, Text body,
                                              boost::beast::error_code&) {
  body_.append(body.data(), body.size());
  chunk_line_next_ = body.size() == remain;
  return body.size();
}

}  // namespace keelory::server
