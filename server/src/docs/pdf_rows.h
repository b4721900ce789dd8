#pragma once

#include <string>
#include <vector>

#include "docs/pdf_words.h"

namespace keelory::server::docs {

// A page's text line by line as it is laid out, read from the positions of
// its words (see pdf_words.h): words on one baseline form a line, top to bottom, and a wide
// gap between two words of a line (a table's columns) is written " | ", so
// that each row of a table stays one line with its cells apart instead of
// its columns following one another; a word of a line that starts where
// cells of the lines around it start begins a cell too (a table's head). A
// wider gap than usual between lines leaves an empty line. Prose set in two
// columns side by side is read down each column in turn.
std::string text_in_rows(std::vector<PageWord> words);

}  // namespace keelory::server::docs
