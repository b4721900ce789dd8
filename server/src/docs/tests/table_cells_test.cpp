/*
 * Checks that join_cells and split_cells undo each other for rows of cells joined with " | ",
 * including empty cells, and that is_table_row holds only for rows of more than one cell.
 */
#include "docs/table_cells.h"

#include <gtest/gtest.h>

using namespace keelory::server::docs;

namespace {

TEST(TableCells, RowsSplitIntoTheCellsTheyWereJoinedFrom) {
  struct Case {
    std::vector<std::string> cells;
    const char* row;
  };
  const Case cases[] = {
      {{"Engine oil", "Every 250 h"}, "Engine oil | Every 250 h"},
      {{"Impeller", "", "Replace"}, "Impeller |  | Replace"},
      {{"", "Yearly"}, " | Yearly"},
      {{"Only cell"}, "Only cell"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_cells(c.cells), c.row);
    EXPECT_EQ(split_cells(c.row), c.cells) << c.row;
    EXPECT_EQ(is_table_row(c.row), c.cells.size() > 1) << c.row;
  }
  // Joining no cells gives the empty string.
  EXPECT_EQ(join_cells({}), "");
}

// Only a bar with a space on each side parts cells: a bare bar or "||" stays in the text, and
// cells are trimmed of their padding.
TEST(TableCells, OnlyTheSeparatorWithItsSpacesPartsCells) {
  // A bar inside a word, or cells padded with extra spaces.
  EXPECT_EQ(split_cells("Part 12|34 ||  Oil  "), (std::vector<std::string>{"Part 12|34 ||  Oil"}));
  EXPECT_EQ(split_cells("  Oil   |   6.5 L  "), (std::vector<std::string>{"Oil", "6.5 L"}));
  EXPECT_FALSE(is_table_row("A|B"));
}

}  // namespace
