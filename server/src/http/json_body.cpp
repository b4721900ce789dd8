/*
 * Parses a client's JSON body in three steps: a size check, then a cheap scan of the raw text for
 * nesting depth, then a parse that does not throw. Oversized or too-deep input is rejected before
 * any JSON value is built.
 */
#include "http/json_body.h"

#include <algorithm>
#include <string>

#include "core/http_error.h"

namespace keelory::server {
namespace {

// The deepest nesting of arrays and objects, brackets inside strings not
// counted; stops counting once past `limit`.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  // A backslash inside a string marks the next character as escaped, so `"a\"["` stays inside the
  // string and its bracket is not counted.
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // Scanning stops as soon as the limit is passed, so a body of a million '[' costs only
      // kMaxJsonDepth+1 steps.
      if (deepest > limit) break;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

nlohmann::json parse_json_body(std::string_view text) {
  if (text.size() > kMaxJsonBodyBytes) throw HttpError(413, "The request body is too large");
  if (nesting_depth(text, kMaxJsonDepth) > kMaxJsonDepth) {
    throw bad_request("The JSON body is nested more than " + std::to_string(kMaxJsonDepth) +
                      " levels deep");
  }
  // With exceptions off, a syntax error gives a discarded value instead of throwing.
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) throw bad_request("Malformed JSON body");
  return value;
}

}  // namespace keelory::server
