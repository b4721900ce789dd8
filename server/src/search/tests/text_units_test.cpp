#include "search/text_units.h"

#include <gtest/gtest.h>

#include "search/query_terms.h"

namespace keelory::server::search {
namespace {

using Units = std::vector<std::string>;

TEST(TextUnits, SplitsPageTextTheWayItReads) {
  struct Case {
    const char* name;
    const char* text;
    Units expected;
  } cases[] = {
      {"wrapped sentence joined",
       "Replace the raw-water impeller every\nor at least annually. Check it often.",
       {"Replace the raw-water impeller every or at least annually.", "Check it often."}},
      {"heading stands alone",
       "Cooling System\nThe pump is belt driven.",
       {"Cooling System", "The pump is belt driven."}},
      {"list items",
       "Steps:\n1. Close the seacock.\n2. Remove the cover.\n- Keep spares aboard",
       {"Steps:", "1. Close the seacock.", "2. Remove the cover.", "- Keep spares aboard"}},
      {"abbreviations do not end sentences",
       "Use approx. 2 litres, e.g. SAE 30. Then run it.",
       {"Use approx. 2 litres, e.g. SAE 30.", "Then run it."}},
      {"hyphen across lines mended",
       "Always re-\nplace the gasket.",
       {"Always replace the gasket."}},
      {"table row", "Impeller | 200 h\nBelt | 500 h", {"Impeller | 200 h", "Belt | 500 h"}},
      {"blank lines split paragraphs",
       "First part\n\nsecond part.",
       {"First part", "second part."}},
      {"empty", " \n\n ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_text_units(c.text), c.expected) << c.name;
}

TEST(QueryTerms, QuotesEveryTermAndAddsAdjacentPairs) {
  EXPECT_EQ(content_words("How often should the raw-water impeller be replaced?"),
            (Units{"raw", "water", "impeller", "replaced"}));
  EXPECT_EQ(fts_match_expression("raw-water impeller?"),
            "\"raw\" OR \"water\" OR \"impeller\" OR \"raw water\" OR \"water impeller\"");
  // Query syntax in a question is only ever text.
  EXPECT_EQ(fts_match_expression("\"NEAR(oil* filter)\" OR -x"),
            "\"near\" OR \"oil\" OR \"filter\" OR \"x\" OR \"near oil\" OR \"oil filter\"");
  EXPECT_EQ(fts_match_expression("what is it?"), "");
}

}  // namespace
}  // namespace keelory::server::search
