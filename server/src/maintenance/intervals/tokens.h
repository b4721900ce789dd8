// The words and marks of one sentence.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace keelory::server::maintenance::intervals {

struct Token {
  std::string text;  // as written
  std::string key;   // lower case
  size_t begin = 0;  // byte offsets in the sentence
  size_t end = 0;
  bool word = false;          // letters or digits, otherwise one mark
  bool space_before = false;  // written apart from the token before
};

using Tokens = std::vector<Token>;

// Cuts a sentence into its words and marks.
Tokens tokenize(std::string_view s);

// Whether `test` holds for one of the sentence's words as tokenize() cuts
// them, each given as its lower-case key: asked of every line of a manual,
// so no tokens are built for it.
bool any_word(std::string_view s, const std::function<bool(const std::string& key)>& test);

}  // namespace keelory::server::maintenance::intervals
