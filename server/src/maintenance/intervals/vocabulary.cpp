#include "maintenance/intervals/vocabulary.h"

#include <algorithm>
#include <unordered_map>

#include "maintenance/intervals/characters.h"
#include "maintenance/intervals/word_lists.h"
#include "maintenance/service_interval.h"

namespace keelory::server::maintenance::intervals {

Kind Vocabulary::kind(const Token& token) {
  return token.word ? kind_of_word(token.key) : Kind::other;
}

Kind Vocabulary::kind_of_word(const std::string& key) {
  // A word's kind never changes, so the words of one manual serve the next;
  // the bound keeps a thread that reads many from holding every word it met.
  constexpr size_t kMostWords = 50'000;
  thread_local std::unordered_map<std::string, Kind> cache;
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  Kind k = classify(key);
  if (cache.size() >= kMostWords) cache.clear();
  cache.emplace(key, k);
  return k;
}

Kind Vocabulary::classify(const std::string& key) {
  if (is_digit(key[0])) {
    bool digits = std::all_of(key.begin(), key.end(),
                              [](char c) { return is_digit(c) || c == ',' || c == '.'; });
    return digits ? Kind::number : Kind::other;
  }
  if (parse_interval(key)) return Kind::adverb;
  if (parse_interval("2 " + key)) return Kind::unit;
  static const WordSet kMultipliers = {"every", "each", "once", "twice", "thrice"};
  if (!kMultipliers.contains(key) && parse_interval(key + " hours")) return Kind::number;
  return Kind::other;
}

}  // namespace keelory::server::maintenance::intervals
