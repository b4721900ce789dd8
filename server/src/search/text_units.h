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

// A unit that names a section rather than saying something: a few words
// without closing punctuation or figures ("Cooling System", "4.2 Fuel
// Filter"), not a list item or a table row.
bool looks_like_heading(std::string_view unit);

// A line that can name a whole document: a few words without closing
// punctuation, model numbers allowed ("Marine Diesel Engine M4.40").
bool looks_like_title(std::string_view unit);

}  // namespace keelory::server::search
