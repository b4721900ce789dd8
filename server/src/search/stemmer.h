#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keelory::server::search {

// The Porter stem of a lower-case English word ("replacing" -> "replac"),
// the same stem SQLite's FTS5 `porter` tokenizer indexes, so that words the
// server compares itself agree with what the index matched. Thread-safe.
std::string porter_stem(std::string_view lower_case_word);

// The Porter stem exactly as FTS5's `porter` tokenizer indexes it, without
// porter_stem's exceptions: what the index's own counts (its vocabulary, a
// passage's rank) are made of on either store.
std::string indexed_stem(std::string_view lower_case_word);

// The stems of a text's words (words_of), in order.
std::vector<std::string> stems_of(std::string_view text);

}  // namespace keelory::server::search
