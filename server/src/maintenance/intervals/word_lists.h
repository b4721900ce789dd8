// The closed lists of words the interval reader knows by heart.
#pragma once

#include <string_view>
#include <unordered_set>

namespace keelory::server::maintenance::intervals {

using WordSet = std::unordered_set<std::string_view>;

const WordSet& determiners();

// Words between a subject and its participle ("the impeller should be
// replaced") and adverbs that sit before a verb ("visually inspect").
const WordSet& auxiliaries();

// Closed-class words that end a noun phrase. "and", "or", "of", "in" and "on"
// are missing on purpose: they join the parts of one ("oil and filter",
// "level of coolant", "anodes on the shaft").
const WordSet& function_words();

// Words that start a clause which only sets a condition ("when the engine is
// serviced, ..."); its verbs are not the task.
const WordSet& subordinators();

// Describing words that say how the work is done, not what it is done to.
const WordSet& manner_adjectives();

// What a boat's maintenance is done to. A table row or a label with an
// interval names one of these when it is a maintenance item.
const WordSet& components();

// Words in a table cell or label that say the numbers are not a service
// interval ("Warranty | 500 hours", "Endurance at cruising speed | 250 h").
const WordSet& non_interval_words();

// Words that may stand between or around the amounts of one interval phrase
// ("every 50 hours or annually, whichever comes first").
const WordSet& phrase_links();

// Words a cell may hold besides amounts and still be nothing but an interval
// ("every 250 h", "after first 50 h, then every 250 h", "min. 1 x per year").
const WordSet& interval_cell_words();

inline bool contains(const WordSet& set, std::string_view word) { return set.contains(word); }

// A singular form for looking words up in the lists above ("anodes", "hoses").
inline std::string_view singular(std::string_view word) {
  if (word.size() > 3 && word.ends_with('s') && !word.ends_with("ss")) word.remove_suffix(1);
  return word;
}

}  // namespace keelory::server::maintenance::intervals
