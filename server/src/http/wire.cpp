/*
 * Decodes request targets: percent_decode turns %XX escapes into bytes, and for query strings also
 * turns '+' into a space, while split_target cuts a target at its first '?' into a decoded path
 * and a map of decoded query names and values.
 */
#include "http/wire.h"

namespace keelory::server::wire {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The '%' needs two characters after it, so "%4" at the end or "%zz" falls through and is
    // copied as written.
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
      // emplace leaves an existing name as it is, so the first of a repeated name wins. A pair
      // without '=' gets an empty value, and the empty pairs of "&&" are skipped.
      query.emplace(percent_decode(pair.substr(0, equals), true),
                    equals == std::string_view::npos
                        ? std::string()
                        : percent_decode(pair.substr(equals + 1), true));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
}

}  // namespace keelory::server::wire
