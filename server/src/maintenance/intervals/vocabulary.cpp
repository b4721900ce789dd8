#include "maintenance/intervals/vocabulary.h"

#include <algorithm>

#include "maintenance/intervals/characters.h"
#include "maintenance/intervals/word_lists.h"
#include "maintenance/service_interval.h"

namespace keelory::server::maintenance::intervals {

Kind Vocabulary::kind(const Token& token) {
  if (!token.word) return Kind::other;
  auto found = cache_.find(token.key);
  if (found != cache_.end()) return found->second;
  Kind k = classify(token.key);
  cache_.emplace(token.key, k);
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
