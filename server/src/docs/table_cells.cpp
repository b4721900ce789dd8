/*
 * Joins cells into one row line with kCellSeparator and splits such a line back into trimmed
 * cells; is_table_row tells the two kinds of line apart by the same separator.
 */
#include "docs/table_cells.h"

#include "core/text.h"

namespace keelory::server::docs {

std::string join_cells(std::span<const std::string> cells) {
  std::string row;
  for (const std::string& cell : cells) {
    // Compares addresses, not text, so an empty or repeated cell still gets its separator.
    if (&cell != &cells.front()) row += kCellSeparator;
    row += cell;
  }
  return row;
}

bool is_table_row(std::string_view line) {
  return line.find(kCellSeparator) != std::string_view::npos;
}

std::vector<std::string> split_cells(std::string_view row) {
  std::vector<std::string> cells;
  while (true) {
    const size_t separator = row.find(kCellSeparator);
    // When no separator is left, substr takes the rest, so an empty row still gives one empty
    // cell.
    cells.emplace_back(trim(row.substr(0, separator)));
    if (separator == std::string_view::npos) return cells;
    row.remove_prefix(separator + kCellSeparator.size());
  }
}

}  // namespace keelory::server::docs
