/*
 * Tests the extractive answer path without a server. gather_evidence picks the sentences,
 * warnings, numbered steps and table rows in the passages that bear on a question.
 * compose_extractive_answer then renders them: the answering point first, then points under
 * headings in a fixed order, each ending in a "(name, p. N)" citation, plus one reference per
 * cited document. The file also checks how parse_chat_request validates a request body and how
 * session_title derives a session name.
 */
#include <gtest/gtest.h>

#include "chat/answer_composer.h"
#include "chat/chat_request.h"
#include "chat/evidence.h"
#include "core/http_error.h"

namespace keelory::server::chat {
namespace {

SourcedPassage passage(std::int64_t document, int page, std::string text,
                       std::string name = "engine.pdf") {
  SourcedPassage p;
  p.passage.document_id = document;
  p.passage.page = page;
  // The chunk id is derived from document and page, so document 7 page 3 gives 7003. Ids stay
  // distinct while pages are below 1000.
  p.passage.chunk_id = document * 1000 + page;
  p.passage.text = std::move(text);
  p.source_name = std::move(name);
  return p;
}

// The interval sentence must answer first. The warning and the numbered steps from the same page
// go under their headings, and the overheating cause from another file and the alternator sentence
// are left out.
TEST(Composer, AnswersFirstThenHeadingsWithEveryPointCited) {
  std::vector<SourcedPassage> passages = {
      passage(7, 3,
              "Raw-Water Pump\nReplace the raw-water impeller every 200 hours or annually, "
              "whichever comes first.\nWARNING: Close the seacock before removing the pump "
              "cover, or the boat may flood.\n1. Close the seacock.\n2. Remove the pump cover "
              "screws.\n3. Pull the impeller out with pliers.\nThe alternator belt is checked "
              "weekly."),
      passage(9, 12, "A worn impeller is the usual cause of overheating at the raw-water side.",
              "troubleshooting.pdf"),
  };
  auto evidence = gather_evidence("How often should the raw-water impeller be replaced?", passages);
  ASSERT_FALSE(evidence.answering.empty());
  EXPECT_NE(evidence.answering[0].text.find("every 200 hours"), std::string::npos);

  // With no tag, the composer is told no system was chosen.
  auto answer = compose_extractive_answer(evidence, std::nullopt);
  const std::string& r = answer.reply;
  // The answering sentence comes first, under no heading.
  EXPECT_EQ(r.rfind("Replace the raw-water impeller every 200 hours or annually, "
                    "whichever comes first. (engine.pdf, p. 3)",
                    0),
            0u)
      << r;
  // The answering point stands alone at the top, with no Issue Overview heading.
  EXPECT_EQ(r.find("Issue Overview"), std::string::npos) << r;
  // A line starting "WARNING:" is filed under Safety Considerations as a bullet.
  EXPECT_NE(r.find("Safety Considerations\n- WARNING: Close the seacock"), std::string::npos) << r;
  // A numbered step keeps its own number and still gets its citation.
  EXPECT_NE(r.find("1. Close the seacock. (engine.pdf, p. 3)"), std::string::npos) << r;
  // A cause of overheating does not say how often to replace the impeller.
  EXPECT_EQ(r.find("(troubleshooting.pdf, p. 12)"), std::string::npos) << r;
  EXPECT_EQ(r.find("alternator"), std::string::npos) << "unrelated sentence: " << r;
  EXPECT_NE(r.find(kExtractiveNote), std::string::npos);
  // Headings appear in the fixed order.
  EXPECT_LT(r.find("Step-by-Step Troubleshooting"), r.find("Safety Considerations"));

  // Only document 7 supplied points, so only it is referenced. source_type is "document" and label
  // is the source name.
  ASSERT_EQ(answer.references.size(), 1u);
  EXPECT_EQ(answer.references[0]["source_id"], 7);
  EXPECT_EQ(answer.references[0]["page_numbers"], nlohmann::json::array({3}));
  EXPECT_EQ(answer.references[0]["source_type"], "document");
  EXPECT_EQ(answer.references[0]["label"], "engine.pdf");

  // A "why" question is answered by the sentence that gives a cause, and a
  // referral goes under its own heading.
  passages.push_back(passage(9, 13,
                             "Contact your dealer if the engine still overheats after "
                             "the impeller is replaced.",
                             "troubleshooting.pdf"));
  // For a "why" question the sentence naming a cause answers, and the "Contact your dealer"
  // sentence goes under When to Escalate.
  auto why = compose_extractive_answer(gather_evidence("Why does the engine overheat?", passages),
                                       std::nullopt);
  EXPECT_EQ(why.reply.rfind("A worn impeller is the usual cause of overheating", 0), 0u)
      << why.reply;
  EXPECT_NE(why.reply.find("When to Escalate\n- Contact your dealer"), std::string::npos)
      << why.reply;
  EXPECT_EQ(why.references[0]["source_id"], 9);
  // Both pages of document 9 are merged into one reference, pages ascending: [12, 13].
  EXPECT_EQ(why.references[0]["page_numbers"], nlohmann::json::array({12, 13}));
}

// The first line of a table gives the column names. A matching row is rendered as its first cell,
// then "Column: cell" pairs joined by "; ". For example, "Raw water impeller | Every 500 h |
// IMP-7" under "Item | Interval | Part no." becomes "Raw water impeller - Interval: Every 500 h;
// Part no.: IMP-7", and the first header "Item" is dropped.
TEST(Composer, TableRowsAnswerAloneWithTheirColumnNames) {
  const std::vector<SourcedPassage> passages = {
      passage(4, 5,
              "Maintenance schedule\nItem | Interval | Part no.\nEngine oil | Every 250 h | "
              "OF-12\nRaw water impeller | Every 500 h | IMP-7\nFuel filter | Every 250 h | FF-3"),
      passage(4, 6,
              "Fault finding\nSymptom | Cause | Remedy\nEngine overheats / alarm sounds | "
              "Strainer blocked | Clean the strainer\nBlack smoke | Air filter blocked | "
              "Replace the air filter"),
      // Columns headed by models' names.
      passage(4, 7,
              "Technical data\nItem | BM-1100 | BM-2000\nCurrent draw | 4.2 A | 6.8 A\n"
              "Weight | 1.1 kg | 1.4 kg")};
  const struct {
    const char* question;
    const char* first_line;
  } cases[] = {
      {"how often should the impeller be changed",
       "Raw water impeller - Interval: Every 500 h; Part no.: IMP-7 (engine.pdf, p. 5)"},
      {"engine temperature alarm keeps going off",
       "Engine overheats / alarm sounds - Cause: Strainer blocked; Remedy: Clean the strainer "
       "(engine.pdf, p. 6)"},
      {"current draw of the bm-1100",
       "Current draw - BM-1100: 4.2 A; BM-2000: 6.8 A (engine.pdf, p. 7)"},
  };
  for (const auto& c : cases) {
    const auto answer = compose_extractive_answer(gather_evidence(c.question, passages), {});
    const std::string& r = answer.reply;
    // Only the first line of the reply is compared, and it must be exactly the cited row.
    EXPECT_EQ(r.substr(0, r.find('\n')), c.first_line) << r;
    // The row is not run together with the next one.
    EXPECT_EQ(r.find("Black smoke"), std::string::npos) << r;
    EXPECT_EQ(r.find("Fuel filter"), std::string::npos) << r;
  }
}

// A scanned manual's care page names the engine, its temperature and a
// dealer, and says parts "fail without warning": none of it is about an
// overheating engine, which the troubleshooting row answers alone.
TEST(Composer, AddsASectionOnlyWithContentForTheQuestion) {
  // The page-1 text mentions engine, temperature and dealer, yet only the page-3 troubleshooting
  // row should answer.
  const std::vector<SourcedPassage> passages = {
      passage(3, 3,
              "Troubleshooting 3\nSymptom | Possible cause | Remedy\nEngine will not start | "
              "Flat battery | Charge the battery\nOverheating | Worn impeller | Replace the "
              "impeller\nAlarm sounds | Belt slipping | Tension the belt",
              "scanned-manual.pdf"),
      passage(3, 1,
              "Section 1: care of the raw water pump\nBefore any work, stop the engine, remove "
              "the key and close the seacock.\nLet the engine cool for at least thirty minutes: "
              "the coolant and the oil stay hot long after the engine stops and can scald.\nIf the "
              "raw water "
              "pump shows a fault that the table in this manual does not explain, note the "
              "engine hours, the load and the temperature shown, and contact your dealer with "
              "the serial number from the engine plate.\nUse only genuine spare parts; other "
              "parts may void the warranty and can fail without warning at sea.",
              "scanned-manual.pdf"),
  };
  const auto answer = compose_extractive_answer(
      gather_evidence("engine is overheating whats wrong", passages), std::nullopt);
  const std::string& r = answer.reply;
  EXPECT_EQ(r.rfind("Overheating - Possible cause: Worn impeller; Remedy: Replace the impeller "
                    "(scanned-manual.pdf, p. 3)",
                    0),
            0u)
      << r;
  // With no cited content from page 1, neither Safety Considerations nor When to Escalate appears,
  // even though page 1 holds a seacock warning and a dealer referral.
  EXPECT_EQ(r.find("Safety Considerations"), std::string::npos) << r;
  EXPECT_EQ(r.find("When to Escalate"), std::string::npos) << r;
  EXPECT_EQ(r.find("p. 1)"), std::string::npos) << r;
}

TEST(Composer, AFurtherSentenceStaysOnTheSubjectAsked) {
  // In a small library "change" is as rare as "impeller": the oil's interval
  // answers as well by weight, but not about the impeller.
  const std::vector<SourcedPassage> passages = {
      passage(1, 2, "Lubrication\nChange the engine oil and oil filter every 250 hours.",
              "manual.pdf"),
      passage(1, 3,
              "Raw-Water Cooling System\nReplace the raw-water impeller every 200 hours or "
              "annually, whichever comes first.\nWARNING: Close the seacock before removing the "
              "pump cover.",
              "manual.pdf"),
      passage(1, 4,
              "Troubleshooting\nOverheating is most often caused by a worn impeller or a blocked "
              "strainer.",
              "manual.pdf"),
  };
  // The oil sentence matches "change" just as the impeller sentence matches "impeller". It must
  // still lose, because it is not about the impeller.
  const std::string reply =
      compose_extractive_answer(gather_evidence("how often should i change the impeller", passages),
                                std::nullopt)
          .reply;
  EXPECT_EQ(reply.rfind("Replace the raw-water impeller every 200 hours", 0), 0u) << reply;
  EXPECT_EQ(reply.find("oil filter"), std::string::npos) << reply;
}

// A question with nothing matching, a single common word and an empty question all give the
// not-found reply, which names the chosen tag "Engines", and cite nothing.
TEST(Composer, SaysPlainlyWhenNothingAnswersAndCitesNothing) {
  std::vector<SourcedPassage> passages = {
      passage(7, 1, "The cylinder block is cast iron. Fuel filters are on the port side.")};
  for (const char* question : {"What torque do the cylinder head bolts need?", "the", ""}) {
    auto answer = compose_extractive_answer(gather_evidence(question, passages), "Engines");
    EXPECT_TRUE(answer.references.empty()) << question;
    EXPECT_NE(answer.reply.find("could not find anything in your Engines documents"),
              std::string::npos)
        << answer.reply;
  }
}

// A name of two nouns is one thing: pages that hold one of its words and
// never the other are about something else ("split pin", "deck leak"),
// however much of the rest of the question they hold.
TEST(Composer, ANameOfTwoNounsIsNotAnsweredByPagesWithOnlyOneOfThem) {
  // "shear pin" and "deck hatch" each share one word with "split pin" and "deck leak", so the
  // passages must not answer them. The same two-word names, or one name with a describing word
  // added, still match.
  const std::vector<SourcedPassage> passages = {
      passage(5, 3,
              "To remove the propeller, remove the split pin and the propeller nut.\n"
              "Tighten the propeller nut to 40 Nm on refitting and fit a new split pin.",
              "saildrive.pdf"),
      passage(6, 3,
              "A pump that starts more often than usual shows that water is coming in, for "
              "example from a deck leak.",
              "bilge.pdf")};
  for (const char* question :
       {"how do i replace the outboard propeller shear pin", "deck hatch leaking"}) {
    const auto answer = compose_extractive_answer(gather_evidence(question, passages), {});
    EXPECT_TRUE(answer.references.empty()) << question << ": " << answer.reply;
  }
  // The same words of one name, or a word that describes, still answer.
  for (const char* question :
       {"how do i replace the propeller split pin", "orange deck leak", "propeller nut torque"}) {
    const auto answer = compose_extractive_answer(gather_evidence(question, passages), {});
    EXPECT_FALSE(answer.references.empty()) << question << ": " << answer.reply;
  }
}

// Markdown characters [ ] < > * and _ are backslash-escaped in both the quoted text and the source
// name, while parentheses pass through unchanged.
TEST(Composer, DocumentTextCannotInjectMarkdown) {
  std::vector<SourcedPassage> passages = {
      passage(1, 2, "Check the [bilge](javascript:alert(1)) pump <b>float</b> switch *now*.",
              "my_manual*.pdf")};
  auto answer =
      compose_extractive_answer(gather_evidence("bilge pump float switch", passages), std::nullopt);
  EXPECT_NE(answer.reply.find("\\[bilge\\](javascript:alert(1)) pump \\<b\\>float\\</b\\> switch "
                              "\\*now\\*. (my\\_manual\\*.pdf, p. 2)"),
            std::string::npos)
      << answer.reply;
}

// A valid body keeps the message as sent, including surrounding spaces, and null system_tag and
// session_id become empty optionals. Each malformed body is rejected with status 422 and a
// non-empty detail: not JSON, not an object, message missing or blank or not a string, a tag the
// parser does not accept or that is not a string, mode missing or unknown, or a session_id that is
// not a string.
TEST(ChatRequest, ValidatesEveryField) {
  auto ok = parse_chat_request(
      R"({"message":"  oil? ","system_tag":"Engines","mode":"online","session_id":"abc"})");
  EXPECT_EQ(ok.message, "  oil? ");
  EXPECT_EQ(ok.system_tag, "Engines");
  EXPECT_EQ(ok.mode, AnswerMode::online);
  EXPECT_EQ(ok.session_id, "abc");
  auto fresh =
      parse_chat_request(R"({"message":"x","system_tag":null,"mode":"offline","session_id":null})");
  EXPECT_FALSE(fresh.system_tag);
  EXPECT_FALSE(fresh.session_id);

  const char* bad[] = {
      "not json",
      "[1]",
      R"({"system_tag":null,"mode":"offline"})",
      R"({"message":" \n ","mode":"offline"})",
      R"({"message":5,"mode":"offline"})",
      R"({"message":"x","system_tag":"Galley","mode":"offline"})",
      R"({"message":"x","system_tag":3,"mode":"offline"})",
      R"({"message":"x","mode":"fast"})",
      R"({"message":"x"})",
      R"({"message":"x","mode":"offline","session_id":12})",
  };
  for (const char* body : bad) {
    try {
      parse_chat_request(body);
      ADD_FAILURE() << "accepted " << body;
    } catch (const HttpError& error) {
      EXPECT_EQ(error.status(), 422) << body;
      EXPECT_FALSE(error.detail().empty());
    }
  }
}

TEST(ChatRequest, TitleComesFromTheFirstQuestion) {
  // Runs of whitespace, newlines included, collapse to single spaces, and the ends are trimmed.
  EXPECT_EQ(session_title("  How often\n should I   change oil? "),
            "How often should I change oil?");
  std::string long_question(100, 'a');
  // A title longer than 60 characters is cut to 60 and followed by a fixed three-byte sequence.
  EXPECT_EQ(session_title(long_question), std::string(60, 'a') + "\xE2\x80\xA6");
  std::string accented;
  for (int i = 0; i < 70; ++i) accented += "\xC3\xA9";  // é
  // Seventy two-byte characters: the first 120 bytes are the first 60 characters intact, which
  // shows the cut counts characters rather than bytes and does not split one.
  EXPECT_EQ(session_title(accented).substr(0, 120), accented.substr(0, 120));
}

}  // namespace
}  // namespace keelory::server::chat
