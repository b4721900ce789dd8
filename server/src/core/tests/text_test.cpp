/*
 * Tests the ASCII-only text helpers. It covers case changes, trimming, collapsing and counting
 * white space, and splitting paragraphs into sentences. The sentence cases exercise the
 * abbreviation, initial, unit, figure and UTF-8 rules, plus a long run of initials.
 */
#include "core/text.h"

#include <gtest/gtest.h>

using namespace keelory::server;

namespace {

TEST(Text, CaseChangesAsciiLettersOnly) {
  // "Ölfilter" in UTF-8: its first two bytes are not letters here.
  EXPECT_EQ(to_lower("Oil FILTER 2x \xC3\x96lfilter"), "oil filter 2x \xC3\x96lfilter");
  std::string text = "Content-Type";
  lower_in_place(text);
  EXPECT_EQ(text, "content-type");

  EXPECT_TRUE(equals_ignore_case("Chunked", "chunKED"));
  EXPECT_TRUE(equals_ignore_case("", ""));
  EXPECT_FALSE(equals_ignore_case("chunked", "chunked "));
  EXPECT_FALSE(equals_ignore_case("\xC3\x96", "\xC3\xB6"));  // Ö and ö: not ASCII
  EXPECT_FALSE(equals_ignore_case("@", "`"));                // 'A' - 1 and 'a' - 1
  // 0xC3 is a UTF-8 lead byte, and bytes from 0x80 up are never letters here.
  EXPECT_FALSE(is_alpha('\xC3'));
  // No byte from 0x80 up counts as white space, whatever it would mean in another encoding.
  EXPECT_FALSE(is_space('\xA0'));
}

TEST(Text, WhiteSpace) {
  struct Case {
    const char* text;
    const char* trimmed;
    const char* collapsed;
    int words;
  };
  // Each case gives the input, its trim result, its collapse_spaces result and its word count.
  // Form feed and vertical tab are white space, so "a\fb\vc" keeps them when trimmed but is three
  // words.
  const Case cases[] = {
      {"", "", "", 0},
      {" \t\r\n\f\v", "", "", 0},
      {"oil", "oil", "oil", 1},
      {"\n  Oil \t filter\r\n", "Oil \t filter", "Oil filter", 2},
      {"a\fb\vc", "a\fb\vc", "a b c", 3},
      {" Engine oil |  Every 250 h ", "Engine oil |  Every 250 h", "Engine oil | Every 250 h", 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.text), c.trimmed) << '"' << c.text << '"';
    EXPECT_EQ(collapse_spaces(c.text), c.collapsed) << '"' << c.text << '"';
    EXPECT_EQ(count_words(c.text), c.words) << '"' << c.text << '"';
  }
}

TEST(Text, SentencesEndWhereTheNextCanBegin) {
  struct Case {
    const char* paragraph;
    std::vector<std::string_view> sentences;
  };
  // An empty or blank paragraph gives no sentences. A stop followed by a small letter, by a digit
  // after a figure, or by a non-ASCII byte with no space between does not split.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"Check the oil. Top it up! Done? Yes.", {"Check the oil.", "Top it up!", "Done?", "Yes."}},
      {"Fit it (see the drawing.) Then test.", {"Fit it (see the drawing.)", "Then test."}},
      {"He said \"stop.\" Then he left.", {"He said \"stop.\"", "Then he left."}},
      {"Use oil, e.g. SAE 30. Drain it.", {"Use oil, e.g. SAE 30.", "Drain it."}},
      {"See Fig. 3 and pp. 12 to 14. Also p. 20.", {"See Fig. 3 and pp. 12 to 14.", "Also p. 20."}},
      {"Approx. 2 L are needed. Ref. No. 12 fits.",
       {"Approx. 2 L are needed.", "Ref. No. 12 fits."}},
      // A capital on its own is an initial; a small letter is a unit.
      {"Serviced by J. Smith today. Done.", {"Serviced by J. Smith today.", "Done."}},
      {"Change it every 250 h. Replace the filter.",
       {"Change it every 250 h.", "Replace the filter."}},
      {"Change it every 250 h. replace the filter.",
       {"Change it every 250 h. replace the filter."}},
      {"See section 4. 2 explains it.", {"See section 4. 2 explains it."}},
      {"Turn it off.\xC3\x9C then drain.", {"Turn it off.\xC3\x9C then drain."}},
      {"Turn it off. \xC3\x9C"
       "berpr\xC3\xBC"
       "fen.",
       {"Turn it off.",
        "\xC3\x9C"
        "berpr\xC3\xBC"
        "fen."}},
      {"No stop at the end", {"No stop at the end"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_sentences(c.paragraph), c.sentences) << c.paragraph;
  }
}

// In abbreviation mode, "m." after a lone small letter does not end the sentence. By default it
// does, which gives three sentences, since "p." and "Fig." stay abbreviations either way.
TEST(Text, ASmallLetterStopCanBeReadAsAnAbbreviation) {
  const char* paragraph = "Use 35 mm2 up to 25 m. Undersized cable is slow. See p. 4 and Fig. 2.";
  EXPECT_EQ(split_sentences(paragraph, SmallLetterStop::abbreviation),
            (std::vector<std::string_view>{"Use 35 mm2 up to 25 m. Undersized cable is slow.",
                                           "See p. 4 and Fig. 2."}));
  EXPECT_EQ(split_sentences(paragraph).size(), 3u);
}

// Every "A." is an initial followed by a capital, so all 60 004 bytes stay one sentence. This runs
// the bounded look back at each of the 20 000 dots.
TEST(Text, ALongRunOfInitialsIsReadOnce) {
  std::string paragraph;
  for (int i = 0; i < 20000; ++i) paragraph += "A. ";
  paragraph += "End.";
  EXPECT_EQ(split_sentences(paragraph).size(), 1u);
}

}  // namespace
