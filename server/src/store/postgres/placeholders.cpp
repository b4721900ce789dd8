/*
 * Rewrites parameter marks in one pass over the SQL: quoted strings, quoted names and both kinds
 * of comment are copied unchanged, and every other ? with its digits becomes $ with a number.
 */
#include "store/postgres/placeholders.h"

#include <algorithm>

namespace keelory::server::pg {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The index just past the quoted run that starts at `start` with `quote`
// (a doubled quote inside stands for itself).
std::size_t end_of_quoted(std::string_view sql, std::size_t start, char quote) {
  // An unterminated quote runs to the end of the text.
  std::size_t i = start + 1;
  while (i < sql.size()) {
    if (sql[i] == quote) {
      // In 'it''s ?' the doubled quote is skipped, so the ? inside stays as it is.
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return sql.size();
}

}  // namespace

std::string numbered_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 8);
  int largest = 0;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = end_of_quoted(sql, i, c);
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      // find gives npos when no newline follows, and min turns that into the end; the newline
      // itself is copied on the next pass.
      const std::size_t end = std::min(sql.find('\n', i), sql.size());
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const std::size_t close = sql.find("*/", i + 2);
      // An unclosed block comment runs to the end of the text.
      const std::size_t end = close == std::string_view::npos ? sql.size() : close + 2;
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '?') {
      std::size_t j = i + 1;
      int number = 0;
      while (j < sql.size() && is_digit(sql[j])) number = number * 10 + (sql[j++] - '0');
      // For "?2, ?, ?" this gives $2, $3, $4: a bare mark takes the largest number so far plus one
      // and then becomes the largest.
      if (j == i + 1) number = largest + 1;
      largest = std::max(largest, number);
      out += '$';
      out += std::to_string(number);
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace keelory::server::pg
