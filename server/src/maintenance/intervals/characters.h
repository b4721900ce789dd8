// Characters and short strings, as the interval reader looks at them.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace keelory::server::maintenance::intervals {

// The pieces of `text` between `separator`s, as std::views::split cuts them
// (none for an empty text, an empty last piece after a final separator).
// Written out because Clang 14 cannot compile libstdc++ 12's split_view.
inline std::vector<std::string_view> split_on(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  if (text.empty()) return parts;
  for (;;) {
    const size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

inline bool has_letters(std::string_view s) {
  return std::count_if(s.begin(), s.end(), is_alpha) >= 2;
}

// "Capitalised" as the first word of a sentence is, not as a name or an
// acronym is: one capital followed by small letters only.
inline bool sentence_capitalised(std::string_view word) {
  if (word.size() < 2 || !is_upper(word[0])) return false;
  return std::all_of(word.begin() + 1, word.end(), [](char c) { return !is_upper(c); });
}

inline std::string capitalise(std::string text) {
  if (!text.empty()) text[0] = to_upper(text[0]);
  return text;
}

inline size_t utf8_length(char lead) {
  auto b = static_cast<unsigned char>(lead);
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

// "3.2 Fuel filters", "4. Cooling": the length of a leading section number
// and the space after it, or 0.
inline size_t section_number_length(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (is_digit(s[i]) || (s[i] == '.' && i > 0))) ++i;
  if (i == 0 || i >= s.size() || s[i] != ' ') return 0;
  return i + 1;
}

inline bool ends_with_any(std::string_view text, std::string_view marks) {
  return !text.empty() && marks.find(text.back()) != std::string_view::npos;
}

}  // namespace keelory::server::maintenance::intervals
