/*
 * Checks the search code's text helpers on small fixed inputs: split_text_units on wrapped lines,
 * headings, list items, abbreviations, hyphens, table rows and blank lines; content_words and
 * fts_match_expression on questions; and synonym table parsing, concept forms, mention_share,
 * porter_stem and edit_distance. Concepts come from analyse_question, given a Vocabulary that
 * holds only the test's own marine table.
 */
#include "search/text_units.h"

#include <gtest/gtest.h>

#include "search/query_terms.h"
#include "search/question.h"
#include "search/stemmer.h"
#include "search/synonyms.h"

namespace keelory::server::search {
namespace {

using Units = std::vector<std::string>;

// The question's concepts read with `marine` alone: no symptom phrases, no thesaurus.
std::vector<Concept> concepts_with(std::string_view question, const SynonymTable& marine) {
  // One empty table, built once, fills the second slot of every Vocabulary built here.
  static const SynonymTable none;
  return analyse_question(question, Vocabulary{marine, none, nullptr}).concepts;
}

std::string match_of(std::string_view question) {
  // With an empty marine table each concept has only its asked form, so the expected expression
  // holds just the quoted words and the pairs of adjacent words.
  return fts_match_expression(concepts_with(question, SynonymTable{}), question);
}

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
  // Each case's name is printed when it fails.
  for (const auto& c : cases) EXPECT_EQ(split_text_units(c.text), c.expected) << c.name;
}

TEST(QueryTerms, QuotesEveryTermAndAddsAdjacentPairs) {
  // The question words and "the" are dropped, and the hyphen splits "raw-water" into two words.
  EXPECT_EQ(content_words("How often should the raw-water impeller be replaced?"),
            (Units{"raw", "water", "impeller", "replaced"}));
  // Single words come first, then the adjacent pair; the "?" is gone.
  EXPECT_EQ(match_of("bilge alarm?"), "\"bilge\" OR \"alarm\" OR \"bilge alarm\"");
  // Query syntax in a question is only ever text.
  EXPECT_EQ(match_of("\"NEAR(oil* filter)\" OR -x"),
            "\"near\" OR \"oil\" OR \"filter\" OR \"x\" OR \"near oil\" OR \"oil filter\"");
  // A question made only of words without subject gives an empty expression.
  EXPECT_EQ(match_of("what is it?"), "");
}

TEST(QueryTerms, ConceptsCarryTheirSynonymsAndMatchByStem) {
  const auto table = SynonymTable::parse(
      "# comment line\nraw water, sea water, seawater\nanode, zinc # trailing comment\nlonely\n");
  // Text after "#" is dropped, so the second group is "anode" and "zinc" with nothing trailing.
  EXPECT_EQ(table.size(), 2u);  // a line of one form is no group

  const auto concepts = concepts_with("When do I replace the zincs and the sea-water pump?", table);
  ASSERT_EQ(concepts.size(), 4u);  // replace, zincs, sea water, pump
  // The plural "zincs" is matched to the anode group by its stem, and the asked form stays first.
  EXPECT_EQ(concepts[1].forms.size(), 2u);
  EXPECT_EQ(concepts[1].forms[0].words, (Units{"zincs"}));
  // "sea-water" is matched to the three-form group and is listed first as the two words asked.
  EXPECT_EQ(concepts[2].forms.size(), 3u);
  EXPECT_EQ(concepts[2].forms[0].words, (Units{"sea", "water"}));

  const struct {
    const char* text;
    double share;
  } cases[] = {
      {"Replace the anodes every season.", 1.0},  // synonym, plural
      {"Check the raw-water strainer.", 1.0},     // other form of the phrase
      {"Prime the water pump.", 0.5},             // half of the phrase
      {"Nothing here is about it.", 0.0},
  };
  for (const auto& c : cases) {
    const auto stems = stems_of(c.text);
    // The larger of the two concepts' shares is taken; "water" alone is one word of two in "sea
    // water", giving 0.5.
    EXPECT_DOUBLE_EQ(std::max(mention_share(concepts[1], stems), mention_share(concepts[2], stems)),
                     c.share)
        << c.text;
  }
  EXPECT_EQ(porter_stem("replacing"), porter_stem("replaced"));
  EXPECT_EQ(edit_distance("impelar", "impel", 2), 2);
  EXPECT_EQ(edit_distance("alternater", "alternator", 2), 1);
  // The limit is 2, and words further apart come back as 3, one past it.
  EXPECT_EQ(edit_distance("battery", "gearbox", 2), 3);
}

}  // namespace
}  // namespace keelory::server::search
