#include "search/query_terms.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace keelory::server::search {
namespace {

constexpr std::array<std::string_view, 96> kStopWords = {
    "a",     "about", "after", "again",  "all",   "also",   "am",    "an",   "and",    "any",
    "are",   "as",    "at",    "be",     "been",  "before", "being", "but",  "by",     "can",
    "could", "did",   "do",    "does",   "doing", "done",   "for",   "from", "get",    "got",
    "had",   "has",   "have",  "having", "how",   "i",      "if",    "in",   "into",   "is",
    "it",    "its",   "just",  "know",   "me",    "might",  "more",  "most", "much",   "must",
    "my",    "need",  "needs", "of",     "often", "on",     "or",    "our",  "please", "should",
    "so",    "some",  "tell",  "than",   "that",  "the",    "their", "them", "then",   "there",
    "these", "they",  "this",  "those",  "to",    "too",    "up",    "us",   "very",   "was",
    "we",    "were",  "what",  "when",   "where", "which",  "while", "who",  "why",    "will",
    "with",  "would", "you",   "your",   "yours", "whats"};

bool is_word_byte(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || u >= 0x80;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string quoted(const std::string& term) { return "\"" + term + "\""; }

}  // namespace

bool is_stop_word(std::string_view word) {
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !is_word_byte(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && is_word_byte(text[i])) ++i;
    if (i > start) words.push_back(lower(text.substr(start, i - start)));
  }
  return words;
}

std::vector<std::string> content_words(std::string_view question) {
  std::vector<std::string> out;
  for (std::string& word : words_of(question)) {
    if (is_stop_word(word)) continue;
    if (std::find(out.begin(), out.end(), word) == out.end()) out.push_back(std::move(word));
  }
  return out;
}

std::string fts_match_expression(std::string_view question) {
  const std::vector<std::string> words = content_words(question);
  if (words.empty()) return {};
  std::vector<std::string> terms;
  for (const auto& word : words) terms.push_back(quoted(word));
  // Pairs of content words that stand next to each other in the question.
  const std::vector<std::string> all = words_of(question);
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    if (is_stop_word(all[i]) || is_stop_word(all[i + 1])) continue;
    std::string phrase = quoted(all[i] + " " + all[i + 1]);
    if (std::find(terms.begin(), terms.end(), phrase) == terms.end()) terms.push_back(phrase);
  }
  std::string expression;
  for (const auto& term : terms) {
    if (!expression.empty()) expression += " OR ";
    expression += term;
  }
  return expression;
}

}  // namespace keelory::server::search
