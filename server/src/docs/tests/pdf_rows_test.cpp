#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "docs/extract_file.h"
#include "docs/testing/fixture_documents.h"

namespace keelory::server::docs {
namespace {

namespace fs = std::filesystem;
using testing::PlacedText;

std::string text_of(const std::vector<testing::PdfPage>& pages) {
  const fs::path file =
      fs::temp_directory_path() / ("keelory-pdf-rows-" + std::to_string(::getpid()) + ".pdf");
  testing::write_file(file, testing::make_pdf(pages));
  std::string text;
  extract_file(file, DocumentKind::pdf, [&](ExtractedPage page) { text += page.text; });
  fs::remove(file);
  return text;
}

// Letters beyond ASCII come out as UTF-8, in two bytes (accents, the degree
// sign) or three (the euro sign).
TEST(PdfRows, WordsBeyondAsciiComeOutAsUtf8) {
  const std::string text =
      text_of({testing::text_page({"Caf\xe9 \xfc"
                                   "ber 90\xb0"
                                   "C \x80"
                                   "12"})});
  for (const char* word : {"Café", "über", "90°C", "€12"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
  }
}

// A table laid out in columns is read a row at a time, its cells apart, a
// head row whose words stand close is split where the rows' cells start, a
// cell wrapped onto a second line stays in its row, and a list item's marker
// stays with its text.
TEST(PdfRows, TableRowsAreOneLineEachWithTheirCellsApart) {
  testing::PdfPage page;
  page.placed = {{56, 740, "Maintenance schedule", 13},
                 {56, 716, "Qty", 10},
                 {80, 716, "Item", 10},
                 {260, 716, "Interval", 10},
                 {56, 702, "2", 10},
                 {80, 702, "Engine oil", 10},
                 {260, 702, "Every 250 h", 10},
                 {56, 688, "1", 10},
                 {80, 688, "Raw water impeller", 10},
                 {260, 688, "Every 500 h", 10},
                 {56, 660, "1.", 10},
                 {70, 660, "Close the seacock before opening the pump.", 10},
                 {56, 646, "\x95", 10},
                 {70, 646, "Check the belt tension.", 10}};
  // A troubleshooting table whose cells wrap onto a second line.
  for (const PlacedText& cell : std::vector<PlacedText>{{56, 620, "Symptom", 10},
                                                        {200, 620, "Cause", 10},
                                                        {56, 606, "Pump runs but does not", 10},
                                                        {200, 606, "Air lock, blocked", 10},
                                                        {56, 594, "pump water", 10},
                                                        {200, 594, "strainer", 10},
                                                        {56, 580, "Low flow", 10},
                                                        {200, 580, "Low voltage", 10}}) {
    page.placed.push_back(cell);
  }
  page.rects = {{52, 712, 300, 14, 0.85}, {52, 698, 300, 0.6, 0}};
  const std::string text = text_of({page});
  EXPECT_NE(text.find("Qty | Item | Interval\n2 | Engine oil | Every 250 h\n"
                      "1 | Raw water impeller | Every 500 h"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Symptom | Cause\nPump runs but does not pump water | Air lock, blocked "
                      "strainer\nLow flow | Low voltage"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("1. Close the seacock before opening the pump."), std::string::npos) << text;
  EXPECT_NE(text.find("\xE2\x80\xA2 Check the belt tension."), std::string::npos) << text;
  // Prose lines are left as they were written.
  EXPECT_NE(text.find("Maintenance schedule\n"), std::string::npos) << text;
}

// Prose set in two columns is read down the left column, then down the
// right one, never across from one column into the other.
TEST(PdfRows, ProseInTwoColumnsIsReadOneColumnAfterTheOther) {
  const std::vector<std::string> left = {
      "The raw water pump draws sea water through the", "strainer and pushes it through the heat",
      "exchanger and out with the exhaust gases. Check", "the strainer basket for weed and shells",
      "before every passage and clean it when needed."};
  const std::vector<std::string> right = {
      "The fresh water circuit holds nine litres of a", "mixture of water and antifreeze. Top it up",
      "through the filler cap on the heat exchanger", "only when the engine is cold, to the mark",
      "on the side of the expansion tank as shown."};
  testing::PdfPage page;
  page.placed.push_back({56, 740, "Cooling system", 13});
  for (size_t i = 0; i < left.size(); ++i) {
    const double y = 716 - 13.0 * static_cast<double>(i);
    page.placed.push_back({56, y, left[i], 10});
    page.placed.push_back({316, y, right[i], 10});
  }
  const std::string text = text_of({page});
  EXPECT_EQ(text.find(" | "), std::string::npos) << text;
  std::string left_column, right_column;
  for (const auto& line : left) left_column += line + "\n";
  for (const auto& line : right) right_column += line + "\n";
  EXPECT_NE((text + "\n").find(left_column + right_column), std::string::npos) << text;
}

}  // namespace
}  // namespace keelory::server::docs
