#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keelory::server::search {

// Splits extracted page text into units a reader would take one at a time:
// sentences of running text, and on their own each heading, list item and
// table row. Lines broken inside a paragraph are joined, words hyphenated
// across a line break are mended, and white space is collapsed.
std::vector<std::string> split_text_units(std::string_view page_text);

// Number of white-space separated words.
int count_words(std::string_view text);

}  // namespace keelory::server::search
