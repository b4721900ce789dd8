#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// How extracted text writes a table: one row per line, its cells joined by
// kCellSeparator. Every extractor writes rows this way (Word tables, PDF
// columns, recognised scans), and every reader takes them apart with
// split_cells, so the format lives here alone.
namespace keelory::server::docs {

inline constexpr std::string_view kCellSeparator = " | ";

// The cells joined into a row: {"Engine oil", "Every 250 h"} ->
// "Engine oil | Every 250 h". Cells are written as given, empty ones too, so
// that each column keeps its place.
std::string join_cells(std::span<const std::string> cells);

// Whether `line` is a table row: it holds at least one separator.
bool is_table_row(std::string_view line);

// The cells of a row, each trimmed of white space: "Engine oil | Every 250 h"
// -> "Engine oil", "Every 250 h". A line that is no row is one cell.
std::vector<std::string> split_cells(std::string_view row);

}  // namespace keelory::server::docs
