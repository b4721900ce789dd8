#include "maintenance/intervals/page_lines.h"

#include <algorithm>
#include <unordered_map>

#include "docs/table_cells.h"
#include "maintenance/intervals/characters.h"

namespace keelory::server::maintenance::intervals {

namespace {

bool page_number_line(std::string_view text) {
  std::string lower = to_lower(text);
  if (std::none_of(lower.begin(), lower.end(), is_alpha)) return true;  // "12", "- 12 -"
  std::string_view rest = lower;
  if (rest.starts_with("page ")) rest.remove_prefix(5);
  rest = trim(rest);
  size_t digits = 0;
  while (digits < rest.size() && is_digit(rest[digits])) ++digits;
  if (digits == 0) return false;
  rest.remove_prefix(digits);
  rest = trim(rest);
  if (rest.empty()) return true;  // "Page 12"
  if (!rest.starts_with("of ")) return false;
  rest = trim(rest.substr(3));
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), is_digit);  // "3 of 20"
}

// Cells of a table row: rows written as tables come with their cells joined
// by the cell separator, PDF rows that were not recognised as a table keep
// the column gaps as runs of spaces. Two spaces after a full stop are only
// the gap between sentences.
std::vector<std::string> split_cells(std::string_view line) {
  std::vector<std::string> cells;
  auto add = [&](std::string_view cell) {
    cell = trim(cell);
    if (!cell.empty()) cells.push_back(std::string(cell));
  };
  if (docs::is_table_row(line)) {
    for (std::string& cell : docs::split_cells(line)) {
      // A first or last cell left empty, its space trimmed away with the line's.
      if (cell.starts_with("| ")) cell.erase(0, 2);
      if (cell.ends_with(" |")) cell.resize(cell.size() - 2);
      add(cell);
    }
    return cells;
  }
  size_t start = 0;
  size_t i = 0;
  while (i < line.size()) {
    if (!is_space(line[i])) {
      ++i;
      continue;
    }
    size_t gap_end = i;
    bool tab = false;
    for (; gap_end < line.size() && is_space(line[gap_end]); ++gap_end) {
      if (line[gap_end] == '\t') tab = true;
    }
    size_t width = gap_end - i;
    bool after_stop =
        i > 0 && std::string_view(".!?:;").find(line[i - 1]) != std::string_view::npos;
    if (tab || width >= 3 || (width == 2 && !after_stop)) {
      add(line.substr(start, i - start));
      start = gap_end;
    }
    i = gap_end;
  }
  add(line.substr(start));
  return cells;
}

// A line as running heads and feet are compared: case, spacing and page
// numbers aside ("Keelory 40 - page 12" is "keelory ## - page ##").
std::string running_key(std::string_view line) {
  std::string key = to_lower(collapse_spaces(line));
  for (char& c : key) {
    if (is_digit(c)) c = '#';
  }
  return key;
}

}  // namespace

// Length of a list marker ("• ", "- ", "1. ", "2) ", "a) ") at the start.
size_t list_marker_length(std::string_view s) {
  for (std::string_view bullet : {"\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA", "\xC2\xB7",
                                  "\xE2\x80\x93", "\xE2\x80\x94", "\xE2\x96\xA0", "-", "*"}) {
    if (s.starts_with(bullet) && s.size() > bullet.size() && s[bullet.size()] == ' ') {
      return bullet.size() + 1;
    }
  }
  size_t i = 0;
  while (i < s.size() && i < 3 && is_digit(s[i])) ++i;
  if (i == 0 && s.size() > 2 && is_lower(s[0]) && s[1] == ')') i = 1;
  if (i > 0 && i + 1 < s.size() && (s[i] == '.' || s[i] == ')') && s[i + 1] == ' ') return i + 2;
  return 0;
}

Line read_line(std::string_view raw_line) {
  Line line;
  std::string_view raw = trim(raw_line);
  if (raw.empty()) return line;
  line.raw = std::string(raw);
  line.text = collapse_spaces(raw);
  if (page_number_line(line.text)) {
    line.kind = LineKind::skip;
    return line;
  }
  std::vector<std::string> cells = split_cells(raw);
  // A bullet or section number set apart from its text is not a column.
  bool marker_cell =
      cells.size() == 2 && (list_marker_length(cells[0] + " ") == cells[0].size() + 1 ||
                            section_number_length(cells[0] + " ") == cells[0].size() + 1);
  if (cells.size() >= 2 && !marker_cell) {
    line.kind = LineKind::row;
    line.cells = std::move(cells);
    return line;
  }
  line.kind = LineKind::text;
  size_t marker = list_marker_length(line.text);
  line.list_item = marker > 0;
  line.body = line.text.substr(marker);
  return line;
}

// Lines that repeat at the top or bottom of many pages are running heads and
// feet ("Owner's Manual", "Keelory 40 - page 12"), not part of the text.
std::unordered_set<std::string> running_lines(const std::vector<docs::ExtractedPage>& pages) {
  std::unordered_map<std::string, int> seen;
  for (const auto& page : pages) {
    // Only the first and last two lines with text can be running ones.
    std::vector<std::string_view> filled;
    for (std::string_view part : split_on(page.text, '\n')) {
      if (!trim(part).empty()) filled.push_back(part);
    }
    std::unordered_set<std::string> edges;
    for (size_t i = 0; i < filled.size(); ++i) {
      if (i < 2 || i + 2 >= filled.size()) edges.insert(running_key(filled[i]));
    }
    for (const auto& key : edges) ++seen[key];
  }
  std::unordered_set<std::string> running;
  for (const auto& [key, count] : seen) {
    if (count >= 3) running.insert(key);
  }
  return running;
}

std::vector<Line> read_lines(std::string_view text,
                             const std::unordered_set<std::string>& running) {
  std::vector<Line> lines;
  for (std::string_view part : split_on(text, '\n')) {
    lines.push_back(read_line(part));
  }
  if (running.empty()) return lines;
  std::vector<size_t> filled;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != LineKind::blank) filled.push_back(i);
  }
  for (size_t n = 0; n < filled.size(); ++n) {
    if (n >= 2 && n + 2 < filled.size()) continue;
    Line& line = lines[filled[n]];
    if (running.contains(running_key(line.text))) line.kind = LineKind::skip;
  }
  return lines;
}

}  // namespace keelory::server::maintenance::intervals
