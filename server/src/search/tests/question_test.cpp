#include "search/question.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "search/stemmer.h"
#include "search/wordnet.h"

namespace keelory::server::search {
namespace {

const TermForm* form_of(const Concept& c, const std::string& word) {
  for (const auto& form : c.forms) {
    if (form.words == std::vector<std::string>{word}) return &form;
  }
  return nullptr;
}

// The question is read once into concepts whose forms say where they come
// from and how surely they mean what was asked, and into its intent.
TEST(Question, ConceptsCarryWeightedFormsFromEachSourceAndTheIntent) {
  if (system_wordnet() == nullptr) GTEST_SKIP() << "WordNet's data files are not installed";
  const AnalysedQuestion q = analyse_question("engine temp alarm keeps going off, whats wrong");
  ASSERT_GE(q.concepts.size(), 3u);
  EXPECT_EQ(q.concepts[0].forms[0].words, std::vector<std::string>{"engine"});
  // The symptom names the fault manuals write, below the asked words.
  const Concept& alarm = q.concepts[1];
  EXPECT_EQ(alarm.forms[0].words, (std::vector<std::string>{"temp", "alarm"}));
  EXPECT_EQ(alarm.forms[0].weight, 1.0);
  const TermForm* overheats = form_of(alarm, "overheats");
  ASSERT_NE(overheats, nullptr);
  EXPECT_LT(overheats->weight, 1.0);
  EXPECT_EQ(overheats->source, "symptom phrases");
  // "going" is everyday English; a library without it is still asked the rest.
  const auto going = std::find_if(q.concepts.begin(), q.concepts.end(), [](const Concept& c) {
    return c.forms[0].words == std::vector<std::string>{"going"};
  });
  ASSERT_NE(going, q.concepts.end());
  EXPECT_TRUE(going->everyday);
  EXPECT_FALSE(q.concepts[0].everyday && q.concepts[1].everyday);
  EXPECT_TRUE(q.intent.cause);

  // Laying up is pickling to a watermaker manual; the thesaurus adds
  // related forms, weighing least.
  const AnalysedQuestion store = analyse_question("how to store the watermaker");
  EXPECT_NE(form_of(store.concepts[0], "pickle"), nullptr);
  EXPECT_TRUE(store.intent.procedure);
  const AnalysedQuestion terminals = analyse_question("corroded terminals");
  const Concept& corroded = terminals.concepts[0];
  const TermForm* corrosion = form_of(corroded, "corrosive");  // stem of "corrosion" too
  const TermForm* rust = form_of(corroded, "rust");
  ASSERT_NE(corrosion, nullptr);
  ASSERT_NE(rust, nullptr);
  EXPECT_EQ(corrosion->source, "wordnet derived form");
  EXPECT_EQ(rust->source, "wordnet synonym");
  EXPECT_LT(rust->weight, corrosion->weight);
  EXPECT_LT(corrosion->weight, overheats->weight);

  const struct {
    const char* question;
    bool who, past, frequency, quantity;
  } intents[] = {
      {"who serviced the windlass", true, true, false, false},
      {"when was the impeller last changed", false, true, true, false},
      {"how often should the impeller be replaced", false, false, true, false},
      {"what grade of oil", false, false, false, true},
  };
  for (const auto& c : intents) {
    const Intent i = intent_of(c.question);
    EXPECT_EQ(i.who, c.who) << c.question;
    EXPECT_EQ(i.past, c.past) << c.question;
    EXPECT_EQ(i.frequency, c.frequency) << c.question;
    EXPECT_EQ(i.quantity, c.quantity) << c.question;
  }
}

// Words that carry no subject are left out however they are typed, a
// noun before a noun is kept as one name, and a told symptom asks for its
// cause.
TEST(Question, LeavesOutWordsWithoutSubjectAndKeepsNamesOfTwoNouns) {
  if (system_wordnet() == nullptr) GTEST_SKIP() << "WordNet's data files are not installed";
  auto words = [](const AnalysedQuestion& q) {
    std::vector<std::string> out;
    for (const auto& c : q.concepts) out.push_back(c.forms[0].words[0]);
    return out;
  };
  auto compound_words = [](const AnalysedQuestion& q) {
    std::vector<std::string> out;
    for (const auto& [first, second] : q.compounds) {
      out.push_back(q.concepts[first].forms[0].words[0] + " " +
                    q.concepts[second].forms[0].words[0]);
    }
    return out;
  };
  const struct {
    const char* question;
    std::vector<std::string> concepts;
    std::vector<std::string> compounds;
    bool symptom;
  } cases[] = {
      // A contraction without its apostrophe, a pronoun, a mistyped "should".
      {"cant pull the starter rope myself", {"pull", "starter", "rope"}, {"starter rope"}, true},
      {"how often shoud the impeller be changed", {"impeller", "changed"}, {}, false},
      {"deck hatch leaking", {"deck", "hatch", "leaking"}, {"deck hatch"}, false},
      {"can i connect solar panels", {"connect", "solar", "panels"}, {"solar panels"}, false},
      // A word that can describe, and a word in -ing after a noun, do not
      // make a name.
      {"orange product light keeps flashing", {"orange", "product", "light", "flashing"}, {},
       true},
      {"heater puffing black smoke", {"heater", "puffing", "black", "smoke"}, {}, false},
  };
  for (const auto& c : cases) {
    const AnalysedQuestion q = analyse_question(c.question);
    EXPECT_EQ(words(q), c.concepts) << c.question;
    EXPECT_EQ(compound_words(q), c.compounds) << c.question;
    EXPECT_EQ(q.intent.symptom, c.symptom) << c.question;
  }
  // The timing belt is not about time.
  EXPECT_NE(porter_stem("timing"), porter_stem("time"));
  EXPECT_EQ(porter_stem("leaking"), porter_stem("leak"));
}

TEST(WordNet, ReadsSynonymsDerivedFormsAndUsageFromTheDataFiles) {
  const WordNet* wordnet = system_wordnet();
  if (wordnet == nullptr) GTEST_SKIP() << "WordNet's data files are not installed";
  auto has = [](const std::vector<RelatedWord>& related, std::vector<std::string> words) {
    return std::any_of(related.begin(), related.end(),
                       [&](const RelatedWord& r) { return r.words == words; });
  };
  // By the base form of an inflected word, with multi-word lemmas as phrases.
  EXPECT_TRUE(has(wordnet->related("leaking"), {"leak"}));
  EXPECT_TRUE(has(wordnet->related("corroded"), {"rust"}));
  EXPECT_TRUE(has(wordnet->related("adjusting"), {"adjustment"}));
  EXPECT_TRUE(wordnet->related("epirb").empty());
  EXPECT_GT(wordnet->usage("going"), 100);
  EXPECT_EQ(wordnet->usage("thruster"), 0);
  EXPECT_TRUE(wordnet->is_noun("hatches"));
  EXPECT_FALSE(wordnet->is_noun("solar"));
  EXPECT_TRUE(wordnet->is_adjective("solar"));
  EXPECT_EQ(WordNet::open("/nonexistent"), nullptr);
}

}  // namespace
}  // namespace keelory::server::search
