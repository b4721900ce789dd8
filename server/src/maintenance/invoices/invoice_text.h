// Small text helpers the invoice rules share.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace keelory::server::maintenance::invoices {

inline bool has_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), is_digit);
}

inline std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (is_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Whether the lower-cased text contains one of the words: a cheap test that
// spares a regular expression on the lines that cannot match it.
inline bool mentions(std::string_view lowered, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) {
    return lowered.find(word) != std::string_view::npos;
  });
}

constexpr auto kIcase = std::regex::ECMAScript | std::regex::icase;

inline bool search(const std::string& text, const std::regex& re) {
  return std::regex_search(text, re);
}

}  // namespace keelory::server::maintenance::invoices
