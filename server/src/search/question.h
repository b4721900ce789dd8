#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "search/query_terms.h"
#include "search/synonyms.h"

namespace keelory::server::search {

// What kind of answer a question asks for, read from its question words, so
// that a sentence of that kind ranks above one that only shares its subject.
struct Intent {
  bool cause = false;      // "why ...", "what causes ..."
  // A symptom told ("the starter does nothing", "won't start"): its cause
  // and remedy answer, though less surely than for "why".
  bool symptom = false;
  bool frequency = false;  // "how often ...", "when should ...", "what interval ..."
  bool quantity = false;   // "how much ...", "what size ...", "what voltage ..."
  bool procedure = false;  // "how do I ...", "how to ...": an instruction answers
  bool who = false;        // "who serviced ...": a person or firm answers
  bool past = false;       // "when was ... last done", "who did ...": the vessel's own history
};

// A question analysed once for everything that reads it: its concepts (the
// words asked, each with the other ways of saying it and their weights),
// and its intent. Retrieval sets each concept's weight from how rare it is
// in the library (1 until then).
struct AnalysedQuestion {
  std::string text;
  std::vector<Concept> concepts;
  Intent intent;
  // Pairs of concepts (by index, in the question's order) whose words stand
  // together as one name, a noun before a noun ("shear pin", "deck hatch"):
  // a library holding only one of the two does not hold the thing named.
  std::vector<std::pair<size_t, size_t>> compounds;
};

class WordNet;

// Where the other ways of saying a question's words come from.
struct Vocabulary {
  const SynonymTable& marine;
  const SynonymTable& symptoms;
  const WordNet* wordnet = nullptr;  // none: no general thesaurus
};

// Reads a question with the marine table, the symptom phrases and, when
// `wordnet` is set, the general English thesaurus (system_wordnet()).
AnalysedQuestion analyse_question(std::string_view question, bool wordnet = true);
AnalysedQuestion analyse_question(std::string_view question, const Vocabulary& vocabulary);

// The intent alone.
Intent intent_of(std::string_view question);

}  // namespace keelory::server::search
