#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "search/synonyms.h"

namespace keelory::server::search {

// The words of a text in lower case, split at anything that is not a letter or
// a digit (bytes of multi-byte characters count as letters).
std::vector<std::string> words_of(std::string_view text);

// The words of a question that say what it is about: lower case, without
// question words and other common words, each once, in order.
std::vector<std::string> content_words(std::string_view question);

// True for common words that carry no subject ("the", "how", "should" ...).
bool is_stop_word(std::string_view lower_case_word);
// All of them.
std::span<const std::string_view> stop_words();

// Whether any of `words` is one of `any`.
bool has_word(const std::vector<std::string>& words, std::initializer_list<std::string_view> any);

// One thing a question asks about: a content word, or a phrase the synonym
// table knows, with every other way of saying it. The first form is the one
// asked. `weight` says how much the concept tells passages apart (rarer
// words weigh more); 1 until the index sets it. A concept that is not
// `searched` still counts in ranking but gathers no candidates (a word most
// passages hold, beside rarer ones).
struct Concept {
  std::vector<TermForm> forms;
  double weight = 1;
  bool searched = true;
  // A word of everyday English ("going", "keep"): when a library does not
  // use it, the question is still about the rest.
  bool everyday = false;
  // A word English rarely uses outside a trade ("thruster", "epirb"): when
  // a library does not use it, the library does not cover the question.
  bool specialist = false;
  // A word of the dictionary, spelt right: a library without it is not
  // searched for a word spelt nearly the same ("cost" is not "coat").
  bool dictionary = false;
};

// How much of the concept `stems` hold: the largest share of one form's
// stems found among them (a form of several words may stand in any order,
// as in "change the engine oil" for "oil change") times the form's weight,
// 0 to 1.
double mention_share(const Concept& concept_, const std::vector<std::string>& stems);

// Whether some form of the concept is wholly in `stems`.
bool mentions(const Concept& concept_, const std::vector<std::string>& stems);

// The phrases a search for the concepts looks for, in order: every form of
// every searched concept, the words of a phrase as asked apart (with
// `words_apart`), and the question's adjacent content words as phrases so
// that "raw-water impeller" ranks passages with the phrase above those with
// the words apart. Pairs of words none of which is a searched concept's are
// left out. Each phrase is words (letters and digits) joined by spaces.
std::vector<std::string> match_phrases(const std::vector<Concept>& concepts,
                                       std::string_view question, bool words_apart = true);

// An FTS5 query matching any form of any concept, and the question's
// adjacent content words as phrases so that "raw-water impeller" ranks
// passages with the phrase above those with the words apart. Every term is
// quoted, so nothing in the question can act as query syntax. Concepts that
// are not searched are left out, and so are pairs of words none of which is
// a searched concept's. Without `words_apart`, a phrase matches only as a
// phrase. Empty when no concept is searched.
std::string fts_match_expression(const std::vector<Concept>& concepts, std::string_view question,
                                 bool words_apart = true);

// An FTS5 query matching any of `phrases` (match_phrases), each quoted.
std::string fts_match_expression(const std::vector<std::string>& phrases);

// Levenshtein distance of two words, or `limit` + 1 once it exceeds `limit`.
int edit_distance(std::string_view a, std::string_view b, int limit);

}  // namespace keelory::server::search
