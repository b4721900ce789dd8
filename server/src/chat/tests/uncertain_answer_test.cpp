// Answers composed without a model do not quote text read uncertainly from a
// scan.
#include <gtest/gtest.h>

#include "chat/answer_composer.h"
#include "chat/evidence.h"

namespace keelory::server::chat {
namespace {

// The chunk id follows the same document*1000+page rule as in the composer tests.
SourcedPassage passage(std::int64_t document, int page, std::string text) {
  SourcedPassage p;
  p.passage.document_id = document;
  p.passage.page = page;
  p.passage.chunk_id = document * 1000 + page;
  p.passage.text = std::move(text);
  p.source_name = "scanned-manual.pdf";
  return p;
}

TEST(UncertainAnswer, SentencesReadUncertainlyAreNotQuotedAndWhenOnlyTheyAnswerThePagesAreNamed) {
  const std::vector<SourcedPassage> passages = {
      passage(4, 2, "Change gearbox oil every 500 hours of running."),
      passage(4, 6, "Change the gearbox oil every 300 hours or each season."),
  };
  // Both pages answer the question about the gearbox oil interval, so at least two answering units
  // are expected.
  const Evidence evidence =
      gather_evidence("How often should the gearbox oil be changed?", passages);
  ASSERT_GE(evidence.answering.size(), 2u);
  // Page 2 was misread ("500" where the page says "300").
  auto page_two = [](const EvidenceUnit& unit) { return unit.document_id == 4 && unit.page == 2; };

  // The predicate marks page 2's units as uncertain. They are neither quoted nor referenced, which
  // leaves page 6's 300-hour sentence as the answer.
  const ComposedAnswer some = compose_extractive_answer(evidence, std::nullopt, page_two);
  EXPECT_EQ(some.reply.find("500 hours"), std::string::npos) << some.reply;
  EXPECT_NE(some.reply.find("every 300 hours"), std::string::npos) << some.reply;
  EXPECT_EQ(some.references.dump().find("\"page_numbers\":[2]"), std::string::npos);

  // When every unit is uncertain, nothing is quoted. The reply instead says the text could not be
  // read with certainty and names the page with a citation, and document 4 is still referenced
  // once.
  const ComposedAnswer none =
      compose_extractive_answer(evidence, std::nullopt, [](const EvidenceUnit&) { return true; });
  EXPECT_EQ(none.reply.find("hours"), std::string::npos) << none.reply;
  EXPECT_NE(none.reply.find("could not be read with certainty"), std::string::npos) << none.reply;
  EXPECT_NE(none.reply.find("(scanned-manual.pdf, p. 2)"), std::string::npos) << none.reply;
  ASSERT_EQ(none.references.size(), 1u);
  EXPECT_EQ(none.references[0]["source_id"], 4);
}

TEST(UncertainAnswer, APassageForAModelLosesOnlyItsUncertainLines) {
  // The predicate flags a line by a fixed substring, and only lines it flags are dropped.
  const auto misread = [](std::string_view line) {
    return line.find("Oghdue") != std::string_view::npos;
  };
  // The flagged middle line is removed and the remaining lines are rejoined with a single newline.
  EXPECT_EQ(without_uncertain_lines("Gearbox\nEvely (Oghdue 2 ee\nChange the oil every 300 hours.",
                                    misread),
            "Gearbox\nChange the oil every 300 hours.");
  // A text whose only line is flagged becomes empty, and an empty text stays empty.
  EXPECT_EQ(without_uncertain_lines("Evely (Oghdue", misread), "");
  EXPECT_EQ(without_uncertain_lines("", misread), "");
}

}  // namespace
}  // namespace keelory::server::chat
