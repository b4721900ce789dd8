// The lines of a page: blank, page numbers, table rows and text.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "docs/extraction.h"

namespace keelory::server::maintenance::intervals {

enum class LineKind { blank, skip, row, text };

struct Line {
  LineKind kind = LineKind::blank;
  std::string text;                // trimmed, spaces collapsed
  std::string raw;                 // trimmed, as written
  std::vector<std::string> cells;  // of a table row
  bool list_item = false;          // starts with a bullet or a step number
  std::string body;                // the text after a list marker
};

// Length of a list marker ("• ", "- ", "1. ", "2) ", "a) ") at the start.
size_t list_marker_length(std::string_view s);

Line read_line(std::string_view raw_line);

// Lines that repeat at the top or bottom of many pages are running heads and
// feet ("Owner's Manual", "Keelory 40 - page 12"), not part of the text.
std::unordered_set<std::string> running_lines(const std::vector<docs::ExtractedPage>& pages);

std::vector<Line> read_lines(std::string_view text, const std::unordered_set<std::string>& running);

}  // namespace keelory::server::maintenance::intervals
