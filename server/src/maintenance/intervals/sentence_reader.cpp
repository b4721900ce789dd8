#include "maintenance/intervals/sentence_reader.h"

#include "maintenance/intervals/verb_forms.h"
#include "maintenance/intervals/word_lists.h"

namespace keelory::server::maintenance::intervals {

const std::string& SentenceReader::key(size_t i) const {
  static const std::string kNone;
  return i < t_.size() ? t_[i].key : kNone;
}

std::optional<ServiceInterval> SentenceReader::parse_span(size_t first, size_t last) const {
  return parse_interval(text_.substr(t_[first].begin, t_[last].end - t_[first].begin));
}

// The interval phrases written in a recurring form: "every 250 hours",
// "annually", "twice a year", "at 250-hour intervals", "intervals of 2
// years", with amounts joined to them ("every 50 hours or 12 months").
std::vector<Phrase> SentenceReader::find_phrases() {
  std::vector<Phrase> items;
  for (size_t i = 0; i < t_.size(); ++i) {
    if (!t_[i].word) continue;
    if (!items.empty() && i <= items.back().last) continue;
    if (auto item = item_at(i)) items.push_back(*item);
  }
  std::vector<Phrase> phrases;
  for (const Phrase& item : items) {
    if (!phrases.empty() && only_links_between(phrases.back().last, item.first)) {
      phrases.back().last = item.last;
      phrases.back().recurring = phrases.back().recurring || item.recurring;
    } else {
      phrases.push_back(item);
    }
  }
  std::vector<Phrase> found;
  for (Phrase& phrase : phrases) {
    if (!phrase.recurring) continue;
    extend(phrase);
    auto interval = parse_span(phrase.first, phrase.last);
    if (!interval) continue;
    phrase.interval = *interval;
    for (size_t i = phrase.first; i <= phrase.last; ++i) in_phrase_[i] = true;
    found.push_back(phrase);
  }
  return found;
}

// One amount at i, or nothing. Amounts in no recurring form ("250 hours of
// fuel") are kept apart: they count only joined to a recurring one.
std::optional<Phrase> SentenceReader::item_at(size_t i) {
  const std::string& k = t_[i].key;
  Kind here = kind(i);
  if (k == "every" || k == "each") {
    // "every 250 hours", "every other year", "every 200-250 engine hours",
    // but not "every trip of 2 days".
    static const WordSet kBetween = {"-",         "to",        "other",     "second",
                                     "alternate", "hundred",   "operating", "engine",
                                     "running",   "operation", "working"};
    for (size_t j = i + 1; j < t_.size() && j <= i + 6; ++j) {
      if (kind(j) == Kind::unit) return validated(i, j, true);
      if (kind(j) != Kind::number && !kBetween.contains(t_[j].key)) break;
    }
    return std::nullopt;
  }
  if (here == Kind::adverb) {
    if (!used_as_adverb(i)) return std::nullopt;
    size_t first = i;
    size_t before = (i > 0 && t_[i - 1].text == "-") ? i - 1 : i;
    if (before > 0 && (kind(before - 1) == Kind::number || key(before - 1) == "semi" ||
                       key(before - 1) == "bi" || key(before - 1) == "half")) {
      first = before - 1;
    }
    return validated(first, i, true);
  }
  bool multiplier = k == "once" || k == "twice" || k == "thrice" ||
                    (here == Kind::number && key(i + 1) == "times");
  if (multiplier) {
    // "twice a year", "once per month", "three times yearly"
    static const WordSet kBetween = {"times", "a", "an", "per", "every", "each"};
    for (size_t j = i + 1; j < t_.size() && j <= i + 3; ++j) {
      if (kind(j) == Kind::unit || kind(j) == Kind::adverb) return validated(i, j, true);
      if (!kBetween.contains(t_[j].key)) break;
    }
    return std::nullopt;
  }
  if (here == Kind::unit) return quantity_ending_at(i);
  return std::nullopt;
}

// "250 hours", "two years", "200-250 h", "250 engine hours" ending at the
// unit at i.
std::optional<Phrase> SentenceReader::quantity_ending_at(size_t unit) {
  static const WordSet kQualifiers = {"operating", "operation", "engine", "running",
                                      "working",   "motor",     "service"};
  size_t j = unit;
  while (j > 0 && (t_[j - 1].text == "-" || kQualifiers.contains(key(j - 1)))) --j;
  if (j == 0 || kind(j - 1) != Kind::number) return std::nullopt;
  size_t first = j - 1;
  // "twenty four hours", "200-250 hours", "6 to 12 months"
  while (first > 0 && unit - first < 6) {
    if (kind(first - 1) == Kind::number) {
      --first;
    } else if ((t_[first - 1].text == "-" || key(first - 1) == "to") && first >= 2 &&
               kind(first - 2) == Kind::number) {
      first -= 2;
    } else {
      break;
    }
  }
  bool interval_word_after =
      key(unit + 1) == "interval" || key(unit + 1) == "intervals" ||
      (key(unit + 1) == "service" && (key(unit + 2) == "interval" || key(unit + 2) == "intervals"));
  bool interval_word_before = false;
  for (size_t back = 1; back <= 3 && back <= first; ++back) {
    const std::string& w = key(first - back);
    if (w == "interval" || w == "intervals") interval_word_before = true;
  }
  return validated(first, unit, interval_word_after || interval_word_before);
}

// Amounts right after "the first", "after", "within" are one-off moments.
std::optional<Phrase> SentenceReader::validated(size_t first, size_t last, bool recurring) {
  size_t from = (first > 0 && t_[first - 1].word) ? first - 1 : first;
  if (!parse_span(from, last) || !parse_span(first, last)) return std::nullopt;
  Phrase p;
  p.first = first;
  p.last = last;
  p.recurring = recurring;
  return p;
}

// "Inspect monthly", "the annual service" - but not "our monthly
// newsletter": before a word that is not maintenance it only describes.
bool SentenceReader::used_as_adverb(size_t i) {
  if (i + 1 >= t_.size() || !t_[i + 1].word) return true;
  const Token& next = t_[i + 1];
  if (contains(function_words(), next.key) || contains(auxiliaries(), next.key) ||
      next.key == "and" || next.key == "or" || next.key == "in" || next.key == "on" ||
      next.key == "of") {
    return true;
  }
  if (verb_forms().contains(next.key)) return true;
  static const WordSet kMaintenanceNouns = {"maintenance", "service", "services", "check",
                                            "checks",      "haul",    "haulout",  "haul-out",
                                            "upkeep",      "care",    "survey",   "lift-out"};
  if (kMaintenanceNouns.contains(next.key)) return true;
  Kind next_kind = kind(i + 1);
  return next_kind == Kind::unit || next_kind == Kind::adverb || next_kind == Kind::number;
}

bool SentenceReader::only_links_between(size_t last, size_t first) const {
  for (size_t i = last + 1; i < first; ++i) {
    const Token& tok = t_[i];
    if (tok.word ? !contains(phrase_links(), tok.key)
                 : std::string_view(",/()-").find(tok.text) == std::string_view::npos &&
                       tok.text != "\xE2\x80\x93") {
      return false;
    }
  }
  return true;
}

// Takes in the words that belong to the phrase but carry no amount: "at
// least", "of operation", "(whichever comes first)".
void SentenceReader::extend(Phrase& p) {
  if (p.first >= 2 && key(p.first - 2) == "at" && key(p.first - 1) == "least") p.first -= 2;
  size_t j = p.last + 1;
  if (key(j) == "of") {
    static const WordSet kUse = {"operation", "use",       "running", "engine",
                                 "service",   "operating", "usage"};
    size_t k = j + 1;
    while (kUse.contains(key(k))) ++k;
    if (k > j + 1) {
      p.last = k - 1;
      j = k;
    }
  }
  size_t k = j;
  while (k < t_.size() && (t_[k].text == "," || t_[k].text == "(")) ++k;
  if (key(k) == "whichever") {
    static const WordSet kRest = {"comes",   "come",    "occurs", "occur",   "is",
                                  "reached", "first",   "sooner", "earlier", "later",
                                  "soonest", "happens", "the"};
    ++k;
    while (kRest.contains(key(k))) ++k;
    if (k < t_.size() && t_[k].text == ")") ++k;
    p.last = k - 1;
  }
}

}  // namespace keelory::server::maintenance::intervals
