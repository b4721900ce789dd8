#include "maintenance/intervals/tokens.h"

#include <algorithm>

#include "maintenance/intervals/characters.h"

namespace keelory::server::maintenance::intervals {

namespace {

void push_token(Tokens& out, std::string_view s, size_t begin, size_t end, bool space, bool word) {
  std::string text(s.substr(begin, end - begin));
  out.push_back(Token{text, to_lower(text), begin, end, word, space});
}

// "250h" and "12mo" are an amount and a unit written together.
void push_word_piece(Tokens& out, std::string_view s, size_t begin, size_t end, bool space) {
  size_t k = begin;
  while (k < end && (is_digit(s[k]) || s[k] == ',' || s[k] == '.')) ++k;
  if (k > begin && k < end &&
      std::all_of(s.begin() + static_cast<std::ptrdiff_t>(k),
                  s.begin() + static_cast<std::ptrdiff_t>(end), is_alpha)) {
    push_token(out, s, begin, k, space, true);
    push_token(out, s, k, end, false, true);
    return;
  }
  push_token(out, s, begin, end, space, true);
}

// Hyphenated words stay whole ("raw-water") unless a part is a number
// ("250-hour", "200-250", "6-monthly"), which is read apart.
void push_word(Tokens& out, std::string_view s, size_t begin, size_t end, bool space) {
  bool numeric_part = is_digit(s[begin]);
  for (size_t i = begin; i + 1 < end; ++i) {
    if (s[i] == '-' && is_digit(s[i + 1])) numeric_part = true;
    if (s[i] == '-' && i > begin && is_digit(s[i - 1])) numeric_part = true;
  }
  if (!numeric_part) {
    push_token(out, s, begin, end, space, true);
    return;
  }
  size_t piece = begin;
  for (size_t i = begin; i <= end; ++i) {
    if (i < end && s[i] != '-') continue;
    if (i > piece) push_word_piece(out, s, piece, i, piece == begin && space);
    if (i < end) push_token(out, s, i, i + 1, false, false);
    piece = i + 1;
  }
}

}  // namespace

Tokens tokenize(std::string_view s) {
  Tokens out;
  bool space = false;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (is_space(c)) {
      space = true;
      ++i;
      continue;
    }
    if (is_alnum(c)) {
      size_t j = i + 1;
      while (j < s.size()) {
        char d = s[j];
        bool inner_mark = (d == '-' || d == '\'') && j + 1 < s.size() && is_alnum(s[j + 1]);
        bool inner_digit_mark =
            (d == ',' || d == '.') && is_digit(s[j - 1]) && j + 1 < s.size() && is_digit(s[j + 1]);
        if (!is_alnum(d) && !inner_mark && !inner_digit_mark) break;
        ++j;
      }
      push_word(out, s, i, j, space);
      i = j;
    } else {
      size_t len = std::min(utf8_length(c), s.size() - i);
      push_token(out, s, i, i + len, space, false);
      i += len;
    }
    space = false;
  }
  return out;
}

}  // namespace keelory::server::maintenance::intervals
