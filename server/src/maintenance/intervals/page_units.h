// A page's lines joined into sentences, table rows and lines that stand alone.
#pragma once

#include <string>
#include <vector>

#include "maintenance/intervals/page_lines.h"

namespace keelory::server::maintenance::intervals {

enum class UnitKind { sentence, row, line };

struct Unit {
  UnitKind kind = UnitKind::sentence;
  std::string text;  // sentence, row as written, or the line without its marker
  std::vector<std::string> cells;
  bool list_item = false;
  std::string line_text;  // a standalone line as a heading would read
};

std::vector<Unit> split_units(const std::vector<Line>& lines);

}  // namespace keelory::server::maintenance::intervals
