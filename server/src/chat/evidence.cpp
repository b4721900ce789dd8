#include "chat/evidence.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "search/query_terms.h"
#include "search/text_units.h"

namespace keelory::server::chat {
namespace {

// A sentence must carry at least this share of what the question is about.
constexpr double kMinCoverage = 0.5;

std::set<std::string> stems_of(std::string_view text) {
  std::set<std::string> stems;
  for (const auto& word : search::words_of(text)) stems.insert(stem(word));
  return stems;
}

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

bool has_word(const std::vector<std::string>& words, std::initializer_list<std::string_view> any) {
  for (const auto& w : words) {
    for (auto a : any) {
      if (w == a) return true;
    }
  }
  return false;
}

// What kind of answer the question asks for, read from its question words, so
// that a sentence of that kind ranks above one that only shares its subject.
struct Intent {
  bool cause = false;      // "why ...", "what causes ..."
  bool frequency = false;  // "how often ...", "when should ...", "what interval ..."
};

Intent intent_of(std::string_view question) {
  const auto words = search::words_of(question);
  Intent intent;
  intent.cause = has_word(words, {"why", "cause", "causes", "causing", "reason", "reasons"});
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "how" && (words[i + 1] == "often" || words[i + 1] == "long" ||
                              words[i + 1] == "frequently" || words[i + 1] == "many")) {
      intent.frequency = true;
    }
  }
  intent.frequency =
      intent.frequency || has_word(words, {"when", "interval", "intervals", "schedule"});
  return intent;
}

double intent_bonus(const Intent& intent, std::string_view text) {
  const auto words = search::words_of(text);
  double bonus = 0;
  if (intent.cause &&
      has_word(words, {"cause", "caused", "causes", "due", "because", "result", "results", "worn",
                       "blocked", "clogged", "fault", "faulty"})) {
    bonus += 0.3;
  }
  if (intent.frequency &&
      has_word(words, {"every", "annually", "yearly", "monthly", "weekly", "daily", "hours",
                       "months", "season", "interval", "intervals", "whichever"})) {
    bonus += 0.3;
  }
  return bonus;
}

}  // namespace

std::string stem(std::string_view word) {
  std::string w(word);
  for (std::string_view suffix : {"ing", "ed", "es", "s", "ly"}) {
    if (w.size() >= suffix.size() + 3 && w.ends_with(suffix)) {
      w.resize(w.size() - suffix.size());
      break;
    }
  }
  if (w.size() > 3 && w.back() == 'e') w.pop_back();  // "replace" and "replac(ed)"
  return w;
}

Evidence gather_evidence(std::string_view question, const std::vector<SourcedPassage>& passages) {
  Evidence evidence;
  std::vector<std::string> terms;
  for (const auto& word : search::content_words(question)) {
    std::string s = stem(word);
    if (std::find(terms.begin(), terms.end(), s) == terms.end()) terms.push_back(s);
  }

  std::vector<std::set<std::string>> unit_stems;
  for (size_t rank = 0; rank < passages.size(); ++rank) {
    const auto& sourced = passages[rank];
    int position = 0;
    for (auto& text : units_of(sourced.passage.text)) {
      EvidenceUnit unit;
      unit.text = std::move(text);
      unit.document_id = sourced.passage.document_id;
      unit.source_name = sourced.source_name;
      unit.page = sourced.passage.page;
      unit.source_type = sourced.source_type;
      unit.label = sourced.label;
      unit.passage_rank = static_cast<int>(rank);
      unit.position = position++;
      unit_stems.push_back(stems_of(unit.text));
      evidence.context.push_back(std::move(unit));
    }
  }
  if (terms.empty() || evidence.context.empty()) return evidence;

  // Rarer terms say more about what is asked: weigh each by its inverse
  // frequency among the retrieved units.
  const double n = static_cast<double>(evidence.context.size());
  std::map<std::string, double> weight;
  double total_weight = 0;
  for (const auto& term : terms) {
    double df = 0;
    for (const auto& stems : unit_stems) df += stems.count(term) != 0 ? 1 : 0;
    weight[term] = std::log(1.0 + (n + 1) / (df + 0.5));
    total_weight += weight[term];
  }

  const Intent intent = intent_of(question);
  std::set<std::string> seen;
  for (size_t i = 0; i < evidence.context.size(); ++i) {
    EvidenceUnit unit = evidence.context[i];
    if (search::count_words(unit.text) < 3) continue;  // headings and labels do not answer
    double matched = 0;
    for (const auto& term : terms) {
      if (unit_stems[i].count(term) != 0) matched += weight[term];
    }
    unit.coverage = matched / total_weight;
    unit.relevance = std::min(1.0, unit.coverage + intent_bonus(intent, unit.text));
    // Half the subject is enough; a third is, when the sentence is the kind of
    // answer asked for (a cause for "why", an interval for "how often").
    const bool about_it = unit.coverage >= kMinCoverage ||
                          (unit.coverage >= 0.34 && unit.relevance >= kMinCoverage + 0.2);
    if (!about_it) continue;
    // Overlapping chunks repeat sentences; keep each sentence of a page once.
    if (!seen.insert(std::to_string(unit.document_id) + "/" + std::to_string(unit.page) + "/" +
                     unit.text)
             .second) {
      continue;
    }
    // Coverage decides; the passage's rank and a preference for sentences of
    // moderate length break ties.
    const int words = search::count_words(unit.text);
    unit.score = unit.relevance + 0.05 / (1.0 + unit.passage_rank) - (words > 60 ? 0.05 : 0.0);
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
