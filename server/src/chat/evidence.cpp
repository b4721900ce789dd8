#include "chat/evidence.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "core/text.h"
#include "docs/table_cells.h"
#include "search/query_terms.h"
#include "search/stemmer.h"
#include "search/text_units.h"

namespace keelory::server::chat {
namespace {

// A sentence must carry at least this share of what the question is about.
constexpr double kMinCoverage = 0.5;
// How much a word of everyday English counts beside a word of the subject.
constexpr double kEverydayWeight = 0.7;

std::vector<std::string> units_of(const std::string& passage_text) {
  std::vector<std::string> units;
  size_t start = 0;
  while (start <= passage_text.size()) {
    size_t end = passage_text.find('\n', start);
    if (end == std::string::npos) end = passage_text.size();
    if (end > start) units.push_back(passage_text.substr(start, end - start));
    start = end + 1;
  }
  return units;
}

bool is_line_of(std::string_view lines, std::string_view line) {
  for (size_t start = 0; start <= lines.size();) {
    size_t end = lines.find('\n', start);
    if (end == std::string_view::npos) end = lines.size();
    if (lines.substr(start, end - start) == line) return true;
    start = end + 1;
  }
  return false;
}

// A model's name ("BM-1100", "CB65") heads a table's column as a word does;
// a figure ("5 L", "10W-40") does not.
bool is_model_name(const std::string& cell) {
  if (cell.empty() || std::isalpha(static_cast<unsigned char>(cell.front())) == 0) return false;
  bool digit = false;
  for (char c : cell) {
    if (c == ' ') return false;
    digit = digit || std::isdigit(static_cast<unsigned char>(c)) != 0;
  }
  return digit;
}

// The verbs manuals start their instructions with.
bool is_instruction_verb(std::string_view word) {
  static const std::set<std::string, std::less<>> kVerbs = {
      "replace", "check",  "clean",      "change",  "remove",  "fit",    "open",      "close",
      "drain",   "bleed",  "descale",    "flush",   "rinse",   "grease", "lubricate", "pump",
      "run",     "use",    "tighten",    "inspect", "release", "switch", "turn",      "fog",
      "pickle",  "divert", "test",       "coat",    "top",     "keep",   "always",    "never",
      "fill",    "drain",  "disconnect", "connect", "adjust",  "set",    "press",     "hold"};
  return kVerbs.count(word) != 0;
}

// A figure with its unit: "6.5 litres", "110 A", "55 bar".
bool states_quantity(const std::vector<std::string>& words) {
  static const std::set<std::string, std::less<>> kUnits = {
      "l",  "litre", "litres", "liter", "liters", "ml",    "bar",   "psi", "v",   "a",  "ah",
      "mm", "cm",    "m",      "kg",    "rpm",    "hp",    "kw",    "w",   "ppm", "nm", "in",
      "ft", "gal",   "lb",     "amp",   "amps",   "volts", "watts", "ron", "kpa", "mpa",
      "°c", "°f",    "c",      "degrees", "micron", "microns", "va", "hz", "ma", "knots"};
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(words[i].front())) != 0 &&
        kUnits.count(words[i + 1]) != 0) {
      return true;
    }
  }
  return false;
}

// `columns`: the names of a table row's columns ("Possible cause").
double intent_bonus(const search::Intent& intent, std::string_view text,
                    const std::vector<std::string>& columns) {
  const auto words = search::words_of(text);
  double bonus = 0;
  if (intent.cause || intent.symptom) {
    auto states_cause = [](const std::vector<std::string>& said) {
      return search::has_word(said, {"cause", "caused", "causes", "due", "because", "result",
                                     "results", "worn", "blocked", "clogged", "fault", "faulty"});
    };
    std::vector<std::string> column_words;
    for (const auto& column : columns) {
      for (auto& word : search::words_of(column)) column_words.push_back(std::move(word));
    }
    // A row under a "Possible cause" column gives one, less surely than a
    // cell that says what is worn or blocked.
    const double share = states_cause(words) ? 1 : states_cause(column_words) ? 0.5 : 0;
    bonus += share * (intent.cause ? 0.3 : 0.15);
  }
  if (intent.quantity && states_quantity(words)) bonus += 0.3;
  if (intent.procedure && !words.empty() && is_instruction_verb(words.front())) bonus += 0.15;
  if (intent.frequency &&
      search::has_word(
          words, {"every",  "annually", "yearly",   "monthly",   "weekly",    "daily", "hours",
                  "months", "season",   "interval", "intervals", "whichever", "once",  "twice",
                  "year",   "years",    "minutes",  "seconds",   "weeks",     "days",  "h"})) {
    bonus += 0.3;
  }
  return bonus;
}

}  // namespace

Evidence gather_evidence(std::string_view question, const std::vector<SourcedPassage>& passages) {
  return gather_evidence(search::analyse_question(question), passages);
}

Evidence gather_evidence(const search::AnalysedQuestion& question,
                         const std::vector<SourcedPassage>& passages) {
  Evidence evidence;
  const std::vector<search::Concept>& concepts = question.concepts;

  // Each unit is compared together with the heading it stands under (its
  // passage's, or the last heading unit before it), so that a table row
  // "Engine oil with filter 6.5 litres" under "Capacities" answers "oil capacity".
  std::vector<std::vector<std::string>> unit_stems;
  std::vector<std::vector<std::string>> heading_stems;
  std::vector<bool> names_something;  // the unit is a title or heading
  // The file name and title of each unit's document: an owner names the
  // product ("the brekke", "hm29") to say which manual, not what in it.
  std::vector<std::vector<std::string>> name_stems;
  for (size_t rank = 0; rank < passages.size(); ++rank) {
    const auto& sourced = passages[rank];
    const std::string& title_and_section = sourced.passage.heading;
    std::vector<std::string> heading = search::stems_of(title_and_section);
    std::vector<std::string> names = search::stems_of(sourced.source_name);
    for (auto& stem : search::stems_of(title_and_section.substr(0, title_and_section.find('\n')))) {
      names.push_back(std::move(stem));
    }
    int position = 0;
    // A table's head row names its columns: each row below it is read with
    // them ("Interval" for "Every 250 h") and is a unit of its own.
    std::vector<std::string> columns;
    std::vector<std::string> column_stems;
    bool in_table = false;
    const std::vector<std::string> texts = units_of(sourced.passage.text);
    for (size_t t = 0; t < texts.size(); ++t) {
      const std::vector<std::string> cells = docs::split_cells(texts[t]);
      bool is_head = false;
      if (cells.size() < 2) {
        in_table = false;
        columns.clear();
        column_stems.clear();
      } else if (!in_table) {
        in_table = true;
        const bool has_figure =
            std::any_of(cells.begin(), cells.end(), [](const std::string& cell) {
              return !is_model_name(cell) && std::any_of(cell.begin(), cell.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) != 0;
              });
            });
        const bool next_is_row =
            t + 1 < texts.size() && docs::split_cells(texts[t + 1]).size() == cells.size();
        if (!has_figure && next_is_row) {
          is_head = true;
          columns = cells;
          column_stems = search::stems_of(texts[t]);
        }
      }
      EvidenceUnit unit;
      unit.text = texts[t];
      if (!is_head && columns.size() == cells.size()) unit.columns = columns;
      unit.document_id = sourced.passage.document_id;
      unit.source_name = sourced.source_name;
      unit.page = sourced.passage.page;
      unit.source_type = sourced.source_type;
      unit.label = sourced.label;
      unit.passage_rank = static_cast<int>(rank);
      unit.position = position++;
      unit_stems.push_back(search::stems_of(unit.text));
      heading_stems.push_back(heading);
      if (!unit.columns.empty()) {
        heading_stems.back().insert(heading_stems.back().end(), column_stems.begin(),
                                    column_stems.end());
      }
      name_stems.push_back(names);
      const bool is_heading = is_head || search::looks_like_heading(unit.text) ||
                              is_line_of(title_and_section, unit.text);
      names_something.push_back(is_heading);
      if (search::looks_like_heading(unit.text)) {
        // The title stays in force; the section changes.
        std::vector<std::string> title =
            search::stems_of(title_and_section.substr(0, title_and_section.find('\n')));
        heading = std::move(title);
        heading.insert(heading.end(), unit_stems.back().begin(), unit_stems.back().end());
      }
      evidence.context.push_back(std::move(unit));
    }
  }
  if (concepts.empty() || evidence.context.empty()) return evidence;

  // Rarer concepts say more about what is asked: weigh each by its inverse
  // frequency among the retrieved units. One that no unit mentions (a word
  // the documents do not use, "my boat") still counts, at half the lightest
  // present one, so that a question mostly about something else finds
  // nothing rather than a sentence sharing one of its words.
  const double n = static_cast<double>(evidence.context.size());
  std::vector<double> weight;
  std::vector<bool> absent;
  std::vector<bool> naming;  // the concept names a document
  double lightest_present = 0;
  double heaviest_present = 0;
  for (const auto& c : concepts) {
    // Counted in the units' own text: the heading stands beside every unit
    // of its section and would make its words look common.
    double df = 0;
    bool in_a_heading = false;
    bool in_a_name = false;
    for (size_t i = 0; i < unit_stems.size(); ++i) {
      df += search::mention_share(c, unit_stems[i]) > 0 ? 1 : 0;
      in_a_heading = in_a_heading || search::mention_share(c, heading_stems[i]) > 0;
      in_a_name = in_a_name || search::mention_share(c, name_stems[i]) >= 1;
    }
    // An everyday word ("look", "inside", "came") is rare among a few pages
    // only by chance: it counts for less than the subject's words.
    double w = std::log(1.0 + (n + 1) / (df + 0.5)) * (c.everyday ? kEverydayWeight : 1.0);
    // A word that most of the library holds ("boat") is rare among a few
    // retrieved pages only by chance: how rare it is in the whole library
    // counts as much, once retrieval has weighed it (the weight is 1 until
    // then, and 0 for a word no page holds).
    if (c.weight > 0 && c.weight != 1) w = std::sqrt(w * c.weight);
    weight.push_back(w);
    absent.push_back(df == 0 && !in_a_heading && !in_a_name);
    naming.push_back(in_a_name);
    if (df > 0 && !in_a_name && (lightest_present == 0 || w < lightest_present)) {
      lightest_present = w;
    }
    if (df > 0 && !in_a_name) heaviest_present = std::max(heaviest_present, w);
  }
  // A product's name says which manual; it weighs no more than the
  // heaviest word about the subject, and never answers alone.
  for (size_t c = 0; c < concepts.size(); ++c) {
    if (naming[c] && heaviest_present > 0) weight[c] = std::min(weight[c], heaviest_present);
  }
  // One noun of a name of two ("shear pin", "deck hatch") that the pages
  // never use while they use the other: they are about another kind of it
  // (a split pin, a deck leak) and do not answer.
  for (const auto& [first, second] : question.compounds) {
    if (first >= concepts.size() || second >= concepts.size()) continue;
    for (const auto& [missing, other] : {std::pair{first, second}, std::pair{second, first}}) {
      if (absent[missing] && !absent[other] && !concepts[missing].everyday) return evidence;
    }
  }
  // Absent words are forgiven only while most of the question is present:
  // in "how often is the raw-water impeller replaced" asked of a watermaker
  // manual, the missing words are the point of the question.
  long absent_count = 0;
  long counted = 0;
  for (size_t c = 0; c < concepts.size(); ++c) {
    if (absent[c] && concepts[c].everyday) continue;
    ++counted;
    absent_count += absent[c] ? 1 : 0;
  }
  const bool forgiving = absent_count * 2 < counted;
  double total_weight = 0;
  for (size_t c = 0; c < concepts.size(); ++c) {
    // An everyday word the documents do not use ("keeps going off") leaves
    // the question to its other words.
    if (absent[c] && concepts[c].everyday) continue;
    const bool forgiven = forgiving && !concepts[c].specialist;
    total_weight += absent[c] && forgiven ? std::min(weight[c], lightest_present) / 2 : weight[c];
  }
  if (total_weight <= 0) return evidence;
  for (size_t c = 0; c < concepts.size(); ++c) {
    evidence.subject.push_back(!concepts[c].everyday && !naming[c]);
  }

  const search::Intent& intent = question.intent;
  std::set<std::string> seen;
  for (size_t i = 0; i < evidence.context.size(); ++i) {
    EvidenceUnit unit = evidence.context[i];
    // Titles and headings name what follows; they do not answer. A short
    // row answers when it holds a figure ("Coolant 9 litres").
    if (names_something[i]) continue;
    if (count_words(unit.text) < 3 && std::none_of(unit.text.begin(), unit.text.end(), is_digit)) {
      continue;
    }
    double matched = 0;
    bool says_something = false;  // about the subject, beside the product's name
    for (size_t c = 0; c < concepts.size(); ++c) {
      const double in_text = search::mention_share(concepts[c], unit_stems[i]);
      const double in_name = naming[c] && search::mention_share(concepts[c], name_stems[i]) >= 1;
      says_something = says_something || (in_text > 0 && !naming[c]);
      const double said =
          std::max(in_text, 0.6 * search::mention_share(concepts[c], heading_stems[i]));
      unit.mentions.push_back(said);
      matched += weight[c] * std::max(said, in_name ? 1.0 : 0.0);
    }
    if (!says_something) continue;
    unit.coverage = std::min(1.0, matched / total_weight);
    const double bonus = intent_bonus(intent, unit.text, unit.columns);
    unit.relevance = std::min(1.0, unit.coverage + bonus);
    // Half the subject is enough; a third is, when the sentence is the kind of
    // answer asked for (a cause for "why", an interval for "how often").
    const bool about_it = unit.coverage >= kMinCoverage ||
                          (unit.coverage >= 0.34 && unit.relevance >= kMinCoverage + 0.2);
    if (!about_it) continue;
    // Overlapping chunks and pages of boiler-plate repeat sentences; keep
    // each sentence once, from its best passage.
    if (!seen.insert(unit.text).second) continue;
    // Coverage decides; the passage's rank and a preference for sentences of
    // moderate length break ties.
    const int words = count_words(unit.text);
    // The kind of answer asked for also tells apart sentences that cover
    // the whole question.
    unit.score = unit.coverage + bonus + 0.05 / (1.0 + unit.passage_rank) -
                 (words > 60 ? 0.05 : 0.0);
    evidence.answering.push_back(std::move(unit));
  }
  std::stable_sort(evidence.answering.begin(), evidence.answering.end(),
                   [](const EvidenceUnit& a, const EvidenceUnit& b) { return a.score > b.score; });
  // Keep the sentences that are close to the best one.
  if (!evidence.answering.empty()) {
    const double floor = std::max(kMinCoverage, evidence.answering.front().relevance * 0.7);
    std::erase_if(evidence.answering,
                  [floor](const EvidenceUnit& u) { return u.relevance < floor; });
  }
  return evidence;
}

}  // namespace keelory::server::chat
