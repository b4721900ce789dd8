#include "http/wire.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace keelory::server::wire {
namespace {

bool is_token_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return is_token_char(static_cast<unsigned char>(c));
  });
}

// Field values may hold visible characters, spaces, tabs and obs-text; no
// other control characters (a bare CR or NUL would let a value smuggle lines).
bool is_field_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
}

bool is_target(std::string_view text) {
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

HeadResult refused(int status) {
  HeadResult result;
  result.kind = HeadResult::Kind::refused;
  result.status = status;
  return result;
}

}  // namespace

std::optional<std::string> RequestHead::header(std::string_view lower_case_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_case_name) return value;
  }
  return std::nullopt;
}

HeadResult parse_head(std::string_view bytes, const HeadLimits& limits) {
  std::size_t start = 0;
  while (start < bytes.size() && (bytes[start] == '\r' || bytes[start] == '\n')) ++start;
  // Leading blank lines count towards the head's size too.
  HeadResult result;
  std::size_t pos = start;
  bool have_request_line = false;
  while (true) {
    const auto newline = bytes.find('\n', pos);
    if (newline == std::string_view::npos) {
      const std::size_t pending = bytes.size() - pos;
      if (!have_request_line && pending > limits.max_target_bytes + 64) return refused(414);
      if (bytes.size() > limits.max_head_bytes) return refused(431);
      return result;  // incomplete
    }
    if (newline + 1 > limits.max_head_bytes) {
      return refused(have_request_line ? 431 : 414);
    }
    std::string_view line = bytes.substr(pos, newline - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = newline + 1;

    if (!have_request_line) {
      const auto first_space = line.find(' ');
      const auto last_space = line.rfind(' ');
      if (first_space == std::string_view::npos || first_space == last_space) return refused(400);
      const auto method = line.substr(0, first_space);
      const auto target = line.substr(first_space + 1, last_space - first_space - 1);
      const auto version = line.substr(last_space + 1);
      if (!is_token(method)) return refused(400);
      if (target.size() > limits.max_target_bytes) return refused(414);
      if (!is_target(target)) return refused(400);
      if (version == "HTTP/1.1") {
        result.head.minor_version = 1;
      } else if (version == "HTTP/1.0") {
        result.head.minor_version = 0;
      } else {
        return refused(version.starts_with("HTTP/") ? 505 : 400);
      }
      result.head.method = std::string(method);
      result.head.target = std::string(target);
      have_request_line = true;
      continue;
    }

    if (line.empty()) {
      result.kind = HeadResult::Kind::complete;
      result.consumed = pos;
      return result;
    }
    // Folded continuation lines are obsolete and a smuggling vector.
    if (line.front() == ' ' || line.front() == '\t') return refused(400);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return refused(400);
    const auto name = line.substr(0, colon);
    const auto value = trim(line.substr(colon + 1));
    if (!is_token(name) || !is_field_value(value)) return refused(400);
    if (result.head.headers.size() >= limits.max_header_count) return refused(431);
    result.head.headers.emplace_back(lower(name), std::string(value));
  }
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += (plus_as_space && c == '+') ? ' ' : c;
  }
  return out;
}

void split_target(std::string_view target, std::string& path,
                  std::map<std::string, std::string>& query) {
  const auto question = target.find('?');
  path = percent_decode(target.substr(0, question), false);
  if (question == std::string_view::npos) return;
  std::string_view rest = target.substr(question + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const auto pair = rest.substr(0, amp);
    if (!pair.empty()) {
      const auto equals = pair.find('=');
      query.emplace(percent_decode(pair.substr(0, equals), true),
                    equals == std::string_view::npos
                        ? std::string()
                        : percent_decode(pair.substr(equals + 1), true));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
}

ChunkedDecoder::State ChunkedDecoder::feed(std::string& input, std::string& body) {
  constexpr std::size_t kMaxLine = 1024;
  constexpr std::size_t kMaxTrailer = 8 * 1024;
  std::size_t pos = 0;
  const auto finish = [&](State state) {
    input.erase(0, pos);
    return state;
  };
  while (true) {
    switch (step_) {
      case Step::size_line: {
        const auto end = input.find("\r\n", pos);
        if (end == std::string::npos) {
          return finish(input.size() - pos > kMaxLine ? State::malformed : State::more);
        }
        std::string_view line(input.data() + pos, end - pos);
        line = line.substr(0, line.find(';'));  // chunk extensions are ignored
        line = trim(line);
        std::size_t size = 0;
        const auto [stop, error] =
            std::from_chars(line.data(), line.data() + line.size(), size, 16);
        if (line.empty() || error != std::errc() || stop != line.data() + line.size()) {
          return finish(State::malformed);
        }
        pos = end + 2;
        if (size == 0) {
          step_ = Step::trailer;
        } else {
          if (size > max_body_bytes_ - std::min(body.size(), max_body_bytes_)) {
            return finish(State::too_large);
          }
          remaining_ = size;
          step_ = Step::data;
        }
        break;
      }
      case Step::data: {
        const std::size_t take = std::min(remaining_, input.size() - pos);
        body.append(input, pos, take);
        pos += take;
        remaining_ -= take;
        if (remaining_ > 0) return finish(State::more);
        step_ = Step::data_end;
        break;
      }
      case Step::data_end: {
        if (input.size() - pos < 2) return finish(State::more);
        if (input.compare(pos, 2, "\r\n") != 0) return finish(State::malformed);
        pos += 2;
        step_ = Step::size_line;
        break;
      }
      case Step::trailer: {
        const auto end = input.find("\r\n", pos);
        if (end == std::string::npos) {
          return finish(trailer_bytes_ + (input.size() - pos) > kMaxTrailer ? State::malformed
                                                                            : State::more);
        }
        trailer_bytes_ += end - pos + 2;
        if (trailer_bytes_ > kMaxTrailer) return finish(State::malformed);
        const bool last = end == pos;
        pos = end + 2;
        if (last) return finish(State::done);
        break;
      }
    }
  }
}

}  // namespace keelory::server::wire
