/*
 * Tells whether a sentence taken from a recognised page holds a word the recogniser read with low
 * confidence, comparing words folded to lower-case letters and digits.
 */
#include "docs/uncertain_text.h"

#include <string>

#include "core/text.h"
#include "docs/ocr_engine.h"

namespace keelory::server::docs {
namespace {

// Lower-case letters and digits of each word; a word of punctuation only is
// dropped.
std::vector<std::string> folded_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  auto end_word = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (char c : text) {
    // Bytes of 0x80 and above are kept so that UTF-8 letters stay in words; punctuation is skipped
    // without ending the word, so "don't" folds to "dont".
    if (is_alnum(c) || static_cast<unsigned char>(c) >= 0x80) {
      word += to_lower(c);
    } else if (is_space(c)) {
      end_word();
    }
  }
  end_word();
  return words;
}

}  // namespace

bool holds_uncertain_words(const std::vector<RecognisedWord>& page_words,
                           std::string_view sentence) {
  std::vector<std::string> page;
  std::vector<bool> uncertain;
  bool any = false;
  for (const RecognisedWord& word : page_words) {
    // A recognised word folds into several parts when it holds spaces, or into none when it is
    // punctuation only; each part takes the word's uncertainty.
    std::vector<std::string> folded = folded_words(word.text);
    const bool low = word.confidence < kUncertainBelow;
    for (auto& part : folded) {
      page.push_back(std::move(part));
      uncertain.push_back(low);
      any = any || low;
    }
  }
  if (!any) return false;
  const std::vector<std::string> wanted = folded_words(sentence);
  if (wanted.empty()) return false;
  bool found = false;
  // Each place where the sentence appears as consecutive page words is checked; if none of them
  // holds an uncertain word, the answer is false.
  for (std::size_t start = 0; start + wanted.size() <= page.size(); ++start) {
    std::size_t i = 0;
    while (i < wanted.size() && page[start + i] == wanted[i]) ++i;
    if (i < wanted.size()) continue;
    found = true;
    for (std::size_t k = start; k < start + wanted.size(); ++k) {
      if (uncertain[k]) return true;
    }
  }
  if (found) return false;
  // The sentence was not found as a run, so any of its words read uncertainly anywhere on the page
  // counts.
  for (const std::string& word : wanted) {
    for (std::size_t k = 0; k < page.size(); ++k) {
      if (uncertain[k] && page[k] == word) return true;
    }
  }
  return false;
}

}  // namespace keelory::server::docs
