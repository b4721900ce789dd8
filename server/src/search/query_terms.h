#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keelory::server::search {

// The words of a text in lower case, split at anything that is not a letter or
// a digit (bytes of multi-byte characters count as letters).
std::vector<std::string> words_of(std::string_view text);

// The words of a question that say what it is about: lower case, without
// question words and other common words, each once, in order.
std::vector<std::string> content_words(std::string_view question);

// True for common words that carry no subject ("the", "how", "should" ...).
bool is_stop_word(std::string_view lower_case_word);

// An FTS5 query matching any content word, and the question's hyphenated or
// adjacent word pairs as phrases so that "raw-water impeller" ranks passages
// with the phrase above those with the words apart. Every term is quoted, so
// nothing in the question can act as query syntax. Empty when the question
// has no content words.
std::string fts_match_expression(std::string_view question);

}  // namespace keelory::server::search
