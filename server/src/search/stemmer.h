#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keelory::server::search {

// The Porter stem of a lower-case English word ("replacing" -> "replac"),
// the same stem SQLite's FTS5 `porter` tokenizer indexes, so that words the
// server compares itself agree with what the index matched. Thread-safe.
std::string porter_stem(std::string_view lower_case_word);

// The stems of a text's words (words_of), in order.
std::vector<std::string> stems_of(std::string_view text);

}  // namespace keelory::server::search
