#include "docs/pdf_rows.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "docs/table_cells.h"

namespace keelory::server::docs {
namespace {

struct Word {
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
  std::string text;
  double middle() const { return (top + bottom) / 2; }
  double height() const { return bottom - top; }
};

struct Line {
  std::vector<Word> words;
  double top = 0;
  double bottom = 0;
  double middle() const { return (top + bottom) / 2; }
};

// A bullet or a step's number standing apart from its text ("•", "3.").
bool is_list_marker(const std::string& word) {
  if (word == "\xE2\x80\xA2" || word == "-" || word == "*" || word == "\xE2\x80\x93") return true;
  size_t digits = 0;
  while (digits < word.size() && std::isdigit(static_cast<unsigned char>(word[digits])) != 0) {
    ++digits;
  }
  return digits > 0 && digits <= 3 && digits + 1 == word.size() &&
         (word.back() == '.' || word.back() == ')');
}

// A gap wider than this many times the text's height parts two cells.
constexpr double kCellGap = 0.7;

// The words of a line split where a gap parts two cells.
std::vector<std::pair<size_t, size_t>> segments_of(const Line& line) {
  std::vector<std::pair<size_t, size_t>> segments;  // [first, last] word
  for (size_t i = 0; i < line.words.size(); ++i) {
    const bool apart = i > 0 && line.words[i].left - line.words[i - 1].right >
                                    kCellGap * std::max(1.0, line.words[i].height());
    if (i == 0 || apart) {
      segments.push_back({i, i});
    } else {
      segments.back().second = i;
    }
  }
  return segments;
}

// Prose set in two columns side by side: runs of lines that all leave one
// vertical gutter clear, most of them with a sentence's worth of words on
// each side (a table's cells are short). Such a run is read down its left
// column, then down its right one, instead of across like a table's rows.
void read_prose_columns_down(std::vector<Line>& lines) {
  constexpr size_t kProseWords = 5;
  constexpr size_t kProseChars = 25;
  constexpr size_t kMinProseLines = 4;
  constexpr double kMinGutter = 6;  // points
  struct Gutter {
    double left = 0;
    double right = 0;
  };
  auto prose_gutter = [&](const Line& line) -> std::optional<Gutter> {
    const auto segments = segments_of(line);
    if (segments.size() != 2) return std::nullopt;
    for (const auto& [first, last] : segments) {
      size_t chars = 0;
      for (size_t i = first; i <= last; ++i) chars += line.words[i].text.size() + 1;
      if (last - first + 1 < kProseWords || chars < kProseChars) return std::nullopt;
    }
    return Gutter{line.words[segments[0].second].right, line.words[segments[1].first].left};
  };
  auto clear_of = [](const Line& line, const Gutter& gutter) {
    return std::none_of(line.words.begin(), line.words.end(), [&](const Word& w) {
      return w.left < gutter.right && w.right > gutter.left;
    });
  };
  std::vector<Line> out;
  size_t l = 0;
  while (l < lines.size()) {
    const auto first = prose_gutter(lines[l]);
    if (!first) {
      out.push_back(std::move(lines[l++]));
      continue;
    }
    Gutter gutter = *first;
    size_t end = l + 1;
    size_t prose_lines = 1;
    for (; end < lines.size(); ++end) {
      if (const auto next = prose_gutter(lines[end])) {
        const Gutter narrower{std::max(gutter.left, next->left),
                              std::min(gutter.right, next->right)};
        if (narrower.right - narrower.left < kMinGutter) break;
        gutter = narrower;
        ++prose_lines;
      } else if (!clear_of(lines[end], gutter)) {
        break;
      }
    }
    if (prose_lines < kMinProseLines) {
      out.push_back(std::move(lines[l++]));
      continue;
    }
    std::vector<Line> right_column;
    for (size_t k = l; k < end; ++k) {
      Line left{{}, lines[k].top, lines[k].bottom};
      Line right{{}, lines[k].top, lines[k].bottom};
      for (auto& word : lines[k].words) {
        (word.right <= gutter.left ? left : right).words.push_back(std::move(word));
      }
      if (!left.words.empty()) out.push_back(std::move(left));
      if (!right.words.empty()) right_column.push_back(std::move(right));
    }
    for (auto& line : right_column) out.push_back(std::move(line));
    l = end;
  }
  lines = std::move(out);
}

}  // namespace

std::string text_in_rows(std::vector<PageWord> page_words) {
  std::vector<Word> words;
  words.reserve(page_words.size());
  for (auto& word : page_words) {
    if (word.text.empty()) continue;
    words.push_back({word.left, word.right, word.top, word.bottom, std::move(word.text)});
  }
  std::stable_sort(words.begin(), words.end(),
                   [](const Word& a, const Word& b) { return a.middle() < b.middle(); });
  std::vector<Line> lines;
  for (auto& word : words) {
    if (!lines.empty() &&
        std::abs(lines.back().middle() - word.middle()) < 0.4 * std::max(1.0, word.height())) {
      lines.back().top = std::min(lines.back().top, word.top);
      lines.back().bottom = std::max(lines.back().bottom, word.bottom);
      lines.back().words.push_back(std::move(word));
      continue;
    }
    Line line;
    line.top = word.top;
    line.bottom = word.bottom;
    line.words.push_back(std::move(word));
    lines.push_back(std::move(line));
  }
  for (auto& line : lines) {
    std::stable_sort(line.words.begin(), line.words.end(),
                     [](const Word& a, const Word& b) { return a.left < b.left; });
  }
  read_prose_columns_down(lines);
  // Where the cells of each line start, past its first: a word of a nearby
  // line starting at one of them starts a cell too, however narrow its gap
  // (a heading "Qty Description" over "2 | Fuel filter").
  std::vector<std::vector<bool>> starts_cell(lines.size());
  for (size_t l = 0; l < lines.size(); ++l) {
    auto& line = lines[l];
    std::stable_sort(line.words.begin(), line.words.end(),
                     [](const Word& a, const Word& b) { return a.left < b.left; });
    starts_cell[l].assign(line.words.size(), false);
    for (size_t i = 1; i < line.words.size(); ++i) {
      const double gap = line.words[i].left - line.words[i - 1].right;
      starts_cell[l][i] = gap > kCellGap * std::max(1.0, line.words[i].height());
    }
    // A list item's marker belongs with its text, however far apart.
    if (line.words.size() > 1 && is_list_marker(line.words[0].text)) starts_cell[l][1] = false;
  }
  constexpr size_t kNearby = 2;
  constexpr double kAligned = 2.5;  // points
  for (size_t l = 0; l < lines.size(); ++l) {
    for (size_t i = 1; i < lines[l].words.size(); ++i) {
      if (starts_cell[l][i] || (i == 1 && is_list_marker(lines[l].words[0].text))) continue;
      const Word& word = lines[l].words[i];
      const double gap = word.left - lines[l].words[i - 1].right;
      if (gap < 0.4 * word.height()) continue;  // a plain space, or within a word
      int aligned = 0;
      for (size_t other = l >= kNearby ? l - kNearby : 0;
           other < lines.size() && other <= l + kNearby; ++other) {
        if (other == l) continue;
        for (size_t j = 1; j < lines[other].words.size(); ++j) {
          if (starts_cell[other][j] &&
              std::abs(lines[other].words[j].left - word.left) < kAligned) {
            ++aligned;
          }
        }
      }
      starts_cell[l][i] = aligned >= 2;
    }
  }
  // Each line as its cells, each cell with the place it starts at. A line
  // that carries on the row above it (a cell's text wrapped: it starts right
  // of the row's first cell, or in lower case) is added to that row's cells.
  struct Cell {
    double left = 0;
    std::string text;
  };
  struct Row {
    std::vector<Cell> cells;
    double top = 0;
    double bottom = 0;
  };
  std::vector<Row> rows;
  for (size_t l = 0; l < lines.size(); ++l) {
    const Line& line = lines[l];
    Row row{{}, line.top, line.bottom};
    for (size_t i = 0; i < line.words.size(); ++i) {
      if (i == 0 || starts_cell[l][i]) {
        row.cells.push_back({line.words[i].left, line.words[i].text});
      } else {
        row.cells.back().text += " " + line.words[i].text;
      }
    }
    if (!rows.empty() && rows.back().cells.size() >= 2 && row.top - rows.back().bottom < 4) {
      Row& above = rows.back();
      auto column_of = [&above](double left) -> Cell* {
        for (auto& cell : above.cells) {
          if (std::abs(cell.left - left) < kAligned) return &cell;
        }
        return nullptr;
      };
      const unsigned char first = static_cast<unsigned char>(row.cells.front().text.front());
      const bool carries_on =
          row.cells.front().left > above.cells.front().left + kAligned || std::islower(first) != 0;
      const bool aligned = std::all_of(row.cells.begin(), row.cells.end(),
                                       [&](const Cell& cell) { return column_of(cell.left); });
      if (carries_on && aligned) {
        for (const auto& cell : row.cells) column_of(cell.left)->text += " " + cell.text;
        above.bottom = row.bottom;
        continue;
      }
    }
    rows.push_back(std::move(row));
  }
  std::string text;
  double last_bottom = -1;
  double last_height = 0;
  for (const Row& row : rows) {
    const double height = std::min(row.bottom - row.top, 20.0);
    if (last_bottom >= 0) {
      text += '\n';
      if (row.top - last_bottom > 0.9 * std::max(height, last_height)) text += '\n';
    }
    for (size_t c = 0; c < row.cells.size(); ++c) {
      if (c > 0) text += kCellSeparator;
      text += row.cells[c].text;
    }
    last_bottom = row.bottom;
    last_height = height;
  }
  return text;
}

}  // namespace keelory::server::docs
