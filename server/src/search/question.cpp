/*
 * Reads a question into concepts, compound pairs and an intent. analyse_question splits it into
 * words and Porter stems. At each position it takes the longest phrase the marine or symptom table
 * matches; failing that, it takes one word that is neither a stop word nor a near-miss of one and
 * adds thesaurus forms to it. It then adds irregular forms and usage flags, skips any concept
 * whose asked stems an earlier concept already holds, and pairs adjacent one-word concepts into
 * compounds by part of speech. intent_of sets each intent flag independently from cue words.
 */
#include "search/question.h"

#include <algorithm>

#include "core/text.h"
#include "search/stemmer.h"
#include "search/synonyms.h"
#include "search/wordnet.h"

namespace keelory::server::search {
namespace {

// How surely each source's forms say what the question's own words say.
constexpr double kSymptomWeight = 0.75;
// Weight given to a thesaurus form: derived forms above plain synonyms.
constexpr double kDerivedWeight = 0.6;
constexpr double kSynonymWeight = 0.45;
// Caps the thesaurus forms added per concept; skipped candidates do not count toward it.
constexpr size_t kMaxThesaurusForms = 8;
// Seen this often in the thesaurus's sample texts, a word is everyday English.
constexpr int kEverydayUsage = 40;
// Seen less often, a trade word.
constexpr int kSpecialistUsage = 2;

// True only when `first` is directly followed by one of `next`: "how often" counts, "how do you
// often" does not.
bool followed_by(const std::vector<std::string>& words, std::string_view first,
                 std::initializer_list<std::string_view> next) {
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == first && std::find(next.begin(), next.end(), words[i + 1]) != next.end()) {
      return true;
    }
  }
  return false;
}

// Compares whole stem lists in order, so "oil change" and "change oil" are different forms.
bool has_form(const Concept& c, const std::vector<std::string>& stems) {
  return std::any_of(c.forms.begin(), c.forms.end(),
                     [&](const TermForm& f) { return f.stems == stems; });
}

void add_forms(Concept& c, const std::vector<TermForm>& group, double weight,
               const std::string& source) {
  // The asked form is already first, so a table form with the same stems keeps the asked form's
  // weight and source.
  for (const auto& form : group) {
    if (has_form(c, form.stems)) continue;
    TermForm added = form;
    added.weight = weight;
    added.source = source;
    c.forms.push_back(std::move(added));
  }
}

// The irregular forms of a one-word concept's word count as the word.
void add_irregular_forms(Concept& c, const WordNet& wordnet) {
  // Only one-word concepts get irregular forms, each weighing 1 like the word itself.
  if (c.forms.front().words.size() != 1) return;
  for (const std::string& word : wordnet.irregular_forms(c.forms.front().words.front())) {
    TermForm form{{word}, {porter_stem(word)}, 1, "wordnet inflection"};
    if (!has_form(c, form.stems)) c.forms.push_back(std::move(form));
  }
}

void add_thesaurus_forms(Concept& c, const WordNet& wordnet) {
  size_t added = 0;
  for (const RelatedWord& related : wordnet.related(c.forms.front().words.front())) {
    if (added == kMaxThesaurusForms) break;
    // A one-word stop word is never added as a form.
    if (related.words.size() == 1 && is_stop_word(related.words.front())) continue;
    TermForm form;
    form.words = related.words;
    for (const auto& word : form.words) form.stems.push_back(porter_stem(word));
    if (has_form(c, form.stems)) continue;
    form.weight = related.derived ? kDerivedWeight : kSynonymWeight;
    form.source = related.derived ? "wordnet derived form" : "wordnet synonym";
    c.forms.push_back(std::move(form));
    ++added;
  }
}

// A word the dictionary does not know, one letter away from a common word
// ("shoud", "abuot"), is that word mistyped.
bool misspelt_stop_word(const std::string& word, const WordNet* wordnet) {
  // Needs a thesaurus, at least four bytes, a word the thesaurus does not know, and letters only.
  if (wordnet == nullptr || word.size() < 4 || wordnet->knows(word)) return false;
  if (!std::all_of(word.begin(), word.end(), is_alpha)) return false;
  return std::any_of(stop_words().begin(), stop_words().end(), [&](std::string_view stop) {
    // Example: "shoud" is one insertion from "should", so it yields no concept.
    return stop.size() >= 4 && edit_distance(word, stop, 1) <= 1;
  });
}

}  // namespace

Intent intent_of(std::string_view question) {
  const auto words = words_of(question);
  Intent intent;
  intent.cause = has_word(
      words, {"why", "cause", "causes", "causing", "reason", "reasons", "wrong", "problem"});
  intent.symptom = has_word(words, {"not", "nothing", "cant", "cannot", "wont", "won", "doesnt",
                                    "doesn", "dont", "don", "didnt", "didn", "isnt", "isn",
                                    "stopped", "stops", "keeps", "fails", "failed"});
  // "how many" sets frequency here and quantity below.
  intent.frequency = followed_by(words, "how", {"often", "long", "frequently", "many"}) ||
                     has_word(words, {"when", "interval", "intervals", "schedule"});
  intent.procedure = followed_by(words, "how", {"to", "do", "can", "should", "would"});
  intent.quantity =
      has_word(words, {"much",    "many",    "size",          "capacity",  "big",     "pressure",
                       "voltage", "amps",    "gap",           "clearance", "torque",  "speed",
                       "rpm",     "maximum", "minimum",       "hold",      "setting", "rating",
                       "rated",   "spec",    "specification", "grade",     "type",    "which",
                       "max",     "min",     "heavy",         "weight",    "weigh",   "watts",
                       "amp",     "volts",   "diameter",      "thick",     "wide",    "far",
                       "temp",    "temperature"});
  intent.who = has_word(
      words, {"who", "whom", "technician", "mechanic", "engineer", "company", "yard", "firm"});
  // Any "who" question also counts as asking about the past.
  intent.past = intent.who || has_word(words, {"last", "did", "was", "were", "previous",
                                               "previously", "history", "ago", "recently"});
  return intent;
}

AnalysedQuestion analyse_question(std::string_view question, bool wordnet) {
  // With `wordnet` false there are no thesaurus forms, irregular forms, usage flags, misspelling
  // checks or compounds.
  return analyse_question(question, Vocabulary{marine_synonyms(), symptom_phrases(),
                                               wordnet ? system_wordnet() : nullptr});
}

AnalysedQuestion analyse_question(std::string_view question, const Vocabulary& vocabulary) {
  AnalysedQuestion analysed;
  analysed.text = std::string(question);
  analysed.intent = intent_of(question);
  const WordNet* thesaurus = vocabulary.wordnet;
  const SynonymTable& marine = vocabulary.marine;
  const SynonymTable& symptoms = vocabulary.symptoms;

  const std::vector<std::string> words = words_of(question);
  std::vector<std::string> stems;
  // words and stems stay parallel, so an index into one is an index into the other.
  for (const auto& word : words) stems.push_back(porter_stem(word));
  // The concept each plain word of the question became, for its compounds.
  constexpr size_t kNone = static_cast<size_t>(-1);
  // For each word that became a one-word concept on its own, that concept's index in
  // analysed.concepts; kNone otherwise.
  std::vector<size_t> concept_at(words.size(), kNone);
  for (size_t i = 0; i < words.size();) {
    size_t marine_length = 0;
    size_t symptom_length = 0;
    const auto& marine_group = marine.group_at(stems, i, marine_length);
    const auto& symptom_group = symptoms.group_at(stems, i, symptom_length);
    // The longer table match wins; at equal length both tables add their forms. Example: marine
    // matching two words and symptoms one adds only marine forms.
    const size_t length = std::max(marine_length, symptom_length);
    Concept c;
    if (length > 0) {
      TermForm asked;
      asked.words.assign(words.begin() + static_cast<long>(i),
                         words.begin() + static_cast<long>(i + length));
      asked.stems.assign(stems.begin() + static_cast<long>(i),
                         stems.begin() + static_cast<long>(i + length));
      c.forms.push_back(std::move(asked));
      if (marine_length == length) add_forms(c, marine_group, 1.0, "marine table");
      if (symptom_length == length) add_forms(c, symptom_group, kSymptomWeight, "symptom phrases");
      i += length;
    } else {
      // A stop word or a near-miss of one leaves c without forms, so it is dropped below.
      if (!is_stop_word(words[i]) && !misspelt_stop_word(words[i], thesaurus)) {
        c.forms.push_back(TermForm{{words[i]}, {stems[i]}});
        if (thesaurus != nullptr) add_thesaurus_forms(c, *thesaurus);
      }
      ++i;
    }
    if (c.forms.empty()) continue;
    if (thesaurus != nullptr) add_irregular_forms(c, *thesaurus);
    // Usage flags are set only for one-word concepts.
    if (thesaurus != nullptr && c.forms.front().words.size() == 1) {
      const int usage = thesaurus->usage(c.forms.front().words.front());
      c.everyday = usage >= kEverydayUsage;
      // A figure with its unit ("6hp") or a model's name is no trade word.
      const std::string& word = c.forms.front().words.front();
      // The letters-only test keeps "6hp" from being flagged specialist.
      c.specialist = usage < kSpecialistUsage && std::all_of(word.begin(), word.end(), is_alpha);
      c.dictionary = thesaurus->knows(c.forms.front().words.front());
    }
    const bool known =
        std::any_of(analysed.concepts.begin(), analysed.concepts.end(),
                    [&](const Concept& other) { return has_form(other, c.forms.front().stems); });
    // A repeated word, or one already among an earlier concept's forms, adds no concept and leaves
    // concept_at at kNone.
    if (known) continue;
    // i has already moved past this one-word concept, so i − 1 is its word. Phrase concepts get no
    // entry and never form compounds.
    if (length <= 1) concept_at[i - 1] = analysed.concepts.size();
    analysed.concepts.push_back(std::move(c));
  }
  if (thesaurus != nullptr) {
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      if (concept_at[i] == kNone || concept_at[i + 1] == kNone) continue;
      // "orange product light", "puffing black smoke": a word that can
      // describe (a colour, a size) describes the thing rather than names
      // a kind of it. Nor is a word in -ing after a noun ("heater
      // puffing"): it says what the thing does.
      // A word that is only an adjective names a kind ("solar panels",
      // "hydraulic ram").
      auto noun = [&](const std::string& word) {
        return thesaurus->is_noun(word) && !thesaurus->is_adjective(word);
      };
      auto kind = [&](const std::string& word) {
        return noun(word) || (thesaurus->is_adjective(word) && !thesaurus->is_noun(word));
      };
      // Example: if the thesaurus has "hydraulic" only as an adjective and "ram" only as a noun,
      // the pair of their concept indices is recorded.
      if (kind(words[i]) && noun(words[i + 1]) && !words[i + 1].ends_with("ing")) {
        analysed.compounds.emplace_back(concept_at[i], concept_at[i + 1]);
      }
    }
  }
  return analysed;
}

}  // namespace keelory::server::search
