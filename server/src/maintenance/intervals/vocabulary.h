// What each word of a sentence is to the interval reader: an amount, a unit,
// an interval on its own, or something else.
#pragma once

#include <string>

#include "maintenance/intervals/tokens.h"

namespace keelory::server::maintenance::intervals {

// Whether a word is an amount, a unit of time or an interval on its own,
// decided by the interval reader itself so that the two never disagree.
enum class Kind { other, number, unit, adverb };

// Remembers the kind of each word it has been asked about, for every manual
// read on this thread: manuals repeat their words, and reading one against
// the interval rules is slow.
class Vocabulary {
 public:
  Kind kind(const Token& token);
  // The kind of a word given by its lower-case key.
  Kind kind_of_word(const std::string& key);

 private:
  static Kind classify(const std::string& key);
};

}  // namespace keelory::server::maintenance::intervals
