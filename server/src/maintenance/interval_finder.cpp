#include "maintenance/interval_finder.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace keelory::server::maintenance {
namespace {

using WordSet = std::unordered_set<std::string_view>;

// ---------------------------------------------------------------------------
// Characters and short strings

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n';
}
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_upper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool is_lower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }

// The pieces of `text` between `separator`s, as std::views::split cuts them
// (none for an empty text, an empty last piece after a final separator).
// Written out because Clang 14 cannot compile libstdc++ 12's split_view.
std::vector<std::string_view> split_on(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  if (text.empty()) return parts;
  for (;;) {
    const size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string collapse_spaces(std::string_view s) {
  std::string out;
  bool gap = false;
  for (char c : trim(s)) {
    if (is_blank(c)) {
      gap = true;
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int count_words(std::string_view s) {
  int words = 0;
  bool in_word = false;
  for (char c : s) {
    if (!is_blank(c) && !in_word) ++words;
    in_word = !is_blank(c);
  }
  return words;
}

bool has_letters(std::string_view s) { return std::count_if(s.begin(), s.end(), is_alpha) >= 2; }

// "Capitalised" as the first word of a sentence is, not as a name or an
// acronym is: one capital followed by small letters only.
bool sentence_capitalised(std::string_view word) {
  if (word.size() < 2 || !is_upper(word[0])) return false;
  return std::all_of(word.begin() + 1, word.end(), [](char c) { return !is_upper(c); });
}

std::string capitalise(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

size_t utf8_length(char lead) {
  auto b = static_cast<unsigned char>(lead);
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

// "3.2 Fuel filters", "4. Cooling": the length of a leading section number
// and the space after it, or 0.
size_t section_number_length(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (is_digit(s[i]) || (s[i] == '.' && i > 0))) ++i;
  if (i == 0 || i >= s.size() || s[i] != ' ') return 0;
  return i + 1;
}

// ---------------------------------------------------------------------------
// Vocabulary

const WordSet& determiners() {
  static const WordSet words = {"the", "a",   "an",  "your", "its", "their",
                                "our", "any", "his", "her",  "my"};
  return words;
}

// Words between a subject and its participle ("the impeller should be
// replaced") and adverbs that sit before a verb ("visually inspect").
const WordSet& auxiliaries() {
  static const WordSet words = {"should",
                                "must",
                                "be",
                                "been",
                                "being",
                                "is",
                                "are",
                                "was",
                                "were",
                                "will",
                                "shall",
                                "can",
                                "could",
                                "may",
                                "might",
                                "need",
                                "needs",
                                "needed",
                                "has",
                                "have",
                                "had",
                                "get",
                                "gets",
                                "got",
                                "to",
                                "always",
                                "also",
                                "regularly",
                                "periodically",
                                "visually",
                                "carefully",
                                "thoroughly",
                                "only",
                                "then",
                                "not",
                                "routinely",
                                "professionally",
                                "properly",
                                "please",
                                "recommended",
                                "required",
                                "ideally",
                                "generally",
                                "normally",
                                "usually",
                                "frequently",
                                "completely",
                                "fully"};
  return words;
}

// Closed-class words that end a noun phrase. "and", "or", "of", "in" and "on"
// are missing on purpose: they join the parts of one ("oil and filter",
// "level of coolant", "anodes on the shaft").
const WordSet& function_words() {
  static const WordSet words = {
      "at",       "every",     "each",        "if",         "when",       "whenever",   "as",
      "after",    "before",    "during",      "using",      "with",       "unless",     "until",
      "to",       "for",       "by",          "from",       "into",       "onto",       "over",
      "under",    "between",   "through",     "throughout", "about",      "against",    "per",
      "than",     "via",       "within",      "without",    "but",        "so",         "because",
      "since",    "while",     "where",       "whether",    "though",     "although",   "nor",
      "yet",      "that",      "which",       "who",        "whom",       "whose",      "what",
      "it",       "they",      "them",        "we",         "you",        "he",         "she",
      "i",        "us",        "there",       "here",       "this",       "these",      "those",
      "not",      "no",        "even",        "just",       "do",         "does",       "did",
      "make",     "makes",     "ensure",      "see",        "refer",      "note",       "use",
      "used",     "once",      "twice",       "whichever",  "thereafter", "following",  "including",
      "except",   "prior",     "immediately", "again",      "least",      "sooner",     "earlier",
      "later",    "necessary", "possible",    "like",       "such",       "otherwise",  "more",
      "less",     "most",      "very",        "too",        "recommend",  "recommends", "require",
      "requires", "keep",      "keeps"};
  return words;
}

// Words that start a clause which only sets a condition ("when the engine is
// serviced, ..."); its verbs are not the task.
const WordSet& subordinators() {
  static const WordSet words = {"if",    "when",    "whenever", "before",  "after",
                                "while", "until",   "unless",   "as",      "once",
                                "since", "because", "where",    "although"};
  return words;
}

// Describing words that say how the work is done, not what it is done to.
const WordSet& manner_adjectives() {
  static const WordSet words = {
      "routine",    "regular",      "scheduled",   "periodic", "general", "full",    "major",
      "minor",      "basic",        "complete",    "thorough", "visual",  "careful", "professional",
      "preventive", "preventative", "recommended", "annual",   "yearly",  "monthly"};
  return words;
}

// What a boat's maintenance is done to. A table row or a label with an
// interval names one of these when it is a maintenance item.
const WordSet& components() {
  static const WordSet words = {
      "oil",          "filter",       "impeller",   "anode",      "zinc",       "belt",
      "hose",         "coolant",      "antifreeze", "fluid",      "battery",    "batteries",
      "plug",         "pump",         "valve",      "seacock",    "thru-hull",  "through-hull",
      "injector",     "propeller",    "prop",       "shaft",      "seal",       "gasket",
      "bearing",      "rigging",      "shroud",     "stay",       "sail",       "winch",
      "winches",      "bilge",        "strainer",   "exchanger",  "thermostat", "gearbox",
      "transmission", "drive",        "outdrive",   "sterndrive", "bellows",    "steering",
      "cable",        "clamp",        "fuel",       "separator",  "turbo",      "turbocharger",
      "aftercooler",  "intercooler",  "elbow",      "exhaust",    "alternator", "starter",
      "tank",         "line",         "grease",     "lubricant",  "engine",     "hull",
      "bottom",       "antifouling",  "cutlass",    "cutless",    "gland",      "packing",
      "rudder",       "keel",         "bolt",       "wiring",     "windlass",   "chain",
      "anchor",       "extinguisher", "liferaft",   "flare",      "lifejacket", "toilet",
      "watermaker",   "membrane",     "generator",  "heater",     "gas",        "cooling",
      "electrolyte",  "spark",        "cooler",     "sheave",     "block",      "halyard",
      "sheet",        "furler",       "mast",       "boom",       "wiper",      "lamp",
      "bulb",         "coupling",     "mount",      "mounts",     "trim",       "tab",
      "tabs",         "leg",          "unit",       "pulley",     "tensioner",  "airfilter",
      "sacrificial",  "maintenance",  "servicing",  "inspection", "service",    "overhaul"};
  return words;
}

// Words in a table cell or label that say the numbers are not a service
// interval ("Warranty | 500 hours", "Endurance at cruising speed | 250 h").
const WordSet& non_interval_words() {
  static const WordSet words = {"warranty",  "guarantee",   "guaranteed", "capacity", "range",
                                "endurance", "consumption", "cruising",   "speed",    "total",
                                "logged",    "elapsed",     "meter",      "reading",  "counter",
                                "price",     "cost",        "weight",     "length",   "since",
                                "runtime",   "run",         "ran",        "life",     "lifetime"};
  return words;
}

// Words that may stand between or around the amounts of one interval phrase
// ("every 50 hours or annually, whichever comes first").
const WordSet& phrase_links() {
  static const WordSet words = {"or",        "at",    "least",   "latest",  "whichever",
                                "comes",     "come",  "occurs",  "occur",   "is",
                                "reached",   "first", "sooner",  "earlier", "of",
                                "operation", "use",   "running", "engine",  "operating"};
  return words;
}

// Words a cell may hold besides amounts and still be nothing but an interval
// ("every 250 h", "after first 50 h, then every 250 h", "min. 1 x per year").
const WordSet& interval_cell_words() {
  static const WordSet words = {
      "every",     "each",      "or",         "and",       "whichever", "comes",
      "come",      "occurs",    "first",      "sooner",    "earlier",   "at",
      "least",     "of",        "operation",  "operating", "engine",    "running",
      "use",       "intervals", "interval",   "once",      "twice",     "thrice",
      "times",     "a",         "an",         "per",       "other",     "second",
      "alternate", "then",      "thereafter", "after",     "approx",    "approximately",
      "about",     "min",       "minimum",    "max",       "maximum",   "up",
      "to",        "x",         "is",         "reached",   "later",     "service",
      "the"};
  return words;
}

bool contains(const WordSet& set, std::string_view word) { return set.contains(word); }

// A singular form for looking words up in the lists above ("anodes", "hoses").
std::string_view singular(std::string_view word) {
  if (word.size() > 3 && word.ends_with('s') && !word.ends_with("ss")) word.remove_suffix(1);
  return word;
}

// How a maintenance verb appears in a sentence.
enum class Form { base, third, past, gerund, noun };

struct VerbForm {
  std::string base;
  Form form;
};

using VerbForms = std::unordered_map<std::string, VerbForm>;

void add_regular_forms(VerbForms& forms, const std::string& base) {
  forms.emplace(base, VerbForm{base, Form::base});
  char last = base.back();
  std::string stem = base.substr(0, base.size() - 1);
  bool consonant_y =
      last == 'y' && base.size() > 1 &&
      std::string_view("aeiou").find(base[base.size() - 2]) == std::string_view::npos;
  if (consonant_y) {
    forms.emplace(stem + "ies", VerbForm{base, Form::third});
    forms.emplace(stem + "ied", VerbForm{base, Form::past});
  } else if (last == 'e') {
    forms.emplace(base + "s", VerbForm{base, Form::third});
    forms.emplace(base + "d", VerbForm{base, Form::past});
  } else {
    bool sibilant =
        last == 's' || last == 'x' || last == 'z' || base.ends_with("sh") || base.ends_with("ch");
    forms.emplace(base + (sibilant ? "es" : "s"), VerbForm{base, Form::third});
    forms.emplace(base + "ed", VerbForm{base, Form::past});
  }
  forms.emplace(last == 'e' ? stem + "ing" : base + "ing", VerbForm{base, Form::gerund});
}

// The work a maintenance sentence asks for. "oil", "pump" and "seal" are
// left out: in manuals they are nearly always the thing, not the work.
const VerbForms& verb_forms() {
  static const VerbForms forms = [] {
    VerbForms f;
    for (const char* base :
         {"replace",   "renew",     "change",       "inspect",  "check",   "clean",
          "service",   "lubricate", "grease",       "adjust",   "tighten", "retighten",
          "test",      "flush",     "drain",        "overhaul", "refill",  "examine",
          "calibrate", "antifoul",  "wax",          "polish",   "rinse",   "winterize",
          "winterise", "torque",    "retorque",     "bleed",    "descale", "repack",
          "rebuild",   "maintain",  "monitor",      "paint",    "varnish", "apply",
          "reapply",   "treat",     "verify",       "exercise", "charge",  "recharge",
          "remove",    "install",   "empty",        "wash",     "survey",  "clear",
          "operate",   "refresh",   "lube",         "measure",  "top",     "run",
          "renovate",  "reseal",    "rebed",        "sharpen",  "dry",     "degrease",
          "purge",     "restow",    "pressure-test"}) {
      add_regular_forms(f, base);
    }
    // Forms the rules above do not make, and the nouns of the work.
    const std::pair<const char*, VerbForm> extra[] = {
        {"topped", {"top", Form::past}},
        {"topping", {"top", Form::gerund}},
        {"running", {"run", Form::gerund}},
        {"ran", {"run", Form::past}},
        {"bled", {"bleed", Form::past}},
        {"rebuilt", {"rebuild", Form::past}},
        {"replacement", {"replace", Form::noun}},
        {"replacements", {"replace", Form::noun}},
        {"renewal", {"renew", Form::noun}},
        {"inspection", {"inspect", Form::noun}},
        {"inspections", {"inspect", Form::noun}},
        {"lubrication", {"lubricate", Form::noun}},
        {"adjustment", {"adjust", Form::noun}},
        {"adjustments", {"adjust", Form::noun}},
        {"examination", {"examine", Form::noun}},
        {"calibration", {"calibrate", Form::noun}},
        {"maintenance", {"maintain", Form::noun}},
        {"treatment", {"treat", Form::noun}},
        {"installation", {"install", Form::noun}},
        {"removal", {"remove", Form::noun}},
        {"verification", {"verify", Form::noun}},
        {"winterization", {"winterize", Form::noun}},
        {"winterisation", {"winterise", Form::noun}},
        {"servicing", {"service", Form::noun}},
        {"overhauls", {"overhaul", Form::noun}},
    };
    for (const auto& [word, form] : extra) f.insert_or_assign(word, form);
    return f;
  }();
  return forms;
}

// ---------------------------------------------------------------------------
// Words of one sentence

struct Token {
  std::string text;  // as written
  std::string key;   // lower case
  size_t begin = 0;  // byte offsets in the sentence
  size_t end = 0;
  bool word = false;          // letters or digits, otherwise one mark
  bool space_before = false;  // written apart from the token before
};

using Tokens = std::vector<Token>;

void push_token(Tokens& out, std::string_view s, size_t begin, size_t end, bool space, bool word) {
  std::string text(s.substr(begin, end - begin));
  out.push_back(Token{text, to_lower(text), begin, end, word, space});
}

// "250h" and "12mo" are an amount and a unit written together.
void push_word_piece(Tokens& out, std::string_view s, size_t begin, size_t end, bool space) {
  size_t k = begin;
  while (k < end && (is_digit(s[k]) || s[k] == ',' || s[k] == '.')) ++k;
  if (k > begin && k < end &&
      std::all_of(s.begin() + static_cast<std::ptrdiff_t>(k),
                  s.begin() + static_cast<std::ptrdiff_t>(end), is_alpha)) {
    push_token(out, s, begin, k, space, true);
    push_token(out, s, k, end, false, true);
    return;
  }
  push_token(out, s, begin, end, space, true);
}

// Hyphenated words stay whole ("raw-water") unless a part is a number
// ("250-hour", "200-250", "6-monthly"), which is read apart.
void push_word(Tokens& out, std::string_view s, size_t begin, size_t end, bool space) {
  bool numeric_part = is_digit(s[begin]);
  for (size_t i = begin; i + 1 < end; ++i) {
    if (s[i] == '-' && is_digit(s[i + 1])) numeric_part = true;
    if (s[i] == '-' && i > begin && is_digit(s[i - 1])) numeric_part = true;
  }
  if (!numeric_part) {
    push_token(out, s, begin, end, space, true);
    return;
  }
  size_t piece = begin;
  for (size_t i = begin; i <= end; ++i) {
    if (i < end && s[i] != '-') continue;
    if (i > piece) push_word_piece(out, s, piece, i, piece == begin && space);
    if (i < end) push_token(out, s, i, i + 1, false, false);
    piece = i + 1;
  }
}

Tokens tokenize(std::string_view s) {
  Tokens out;
  bool space = false;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (is_blank(c)) {
      space = true;
      ++i;
      continue;
    }
    if (is_alnum(c)) {
      size_t j = i + 1;
      while (j < s.size()) {
        char d = s[j];
        bool inner_mark = (d == '-' || d == '\'') && j + 1 < s.size() && is_alnum(s[j + 1]);
        bool inner_digit_mark =
            (d == ',' || d == '.') && is_digit(s[j - 1]) && j + 1 < s.size() && is_digit(s[j + 1]);
        if (!is_alnum(d) && !inner_mark && !inner_digit_mark) break;
        ++j;
      }
      push_word(out, s, i, j, space);
      i = j;
    } else {
      size_t len = std::min(utf8_length(c), s.size() - i);
      push_token(out, s, i, i + len, space, false);
      i += len;
    }
    space = false;
  }
  return out;
}

// Whether a word is an amount, a unit of time or an interval on its own,
// decided by the interval reader itself so that the two never disagree.
enum class Kind { other, number, unit, adverb };

class Vocabulary {
 public:
  Kind kind(const Token& token) {
    if (!token.word) return Kind::other;
    auto found = cache_.find(token.key);
    if (found != cache_.end()) return found->second;
    Kind k = classify(token.key);
    cache_.emplace(token.key, k);
    return k;
  }

 private:
  static Kind classify(const std::string& key) {
    if (is_digit(key[0])) {
      bool digits = std::all_of(key.begin(), key.end(),
                                [](char c) { return is_digit(c) || c == ',' || c == '.'; });
      return digits ? Kind::number : Kind::other;
    }
    if (parse_interval(key)) return Kind::adverb;
    if (parse_interval("2 " + key)) return Kind::unit;
    static const WordSet kMultipliers = {"every", "each", "once", "twice", "thrice"};
    if (!kMultipliers.contains(key) && parse_interval(key + " hours")) return Kind::number;
    return Kind::other;
  }

  std::unordered_map<std::string, Kind> cache_;
};

const VerbForm* verb_form(const Tokens& t, size_t i) {
  if (i >= t.size() || !t[i].word) return nullptr;
  const auto& forms = verb_forms();
  auto found = forms.find(t[i].key);
  if (found == forms.end()) return nullptr;
  // "top" is work only in "top up" / "top off".
  if (found->second.base == "top") {
    if (i + 1 >= t.size() || (t[i + 1].key != "up" && t[i + 1].key != "off")) return nullptr;
  }
  // "The engine runs", "the charger checks": a machine doing its job. Only
  // the plurals of work are read ("oil changes", "daily checks").
  if (found->second.form == Form::third) {
    static const WordSet kWorkPlurals = {"checks",    "changes", "services",  "tests",
                                         "overhauls", "surveys", "treatments"};
    if (!kWorkPlurals.contains(t[i].key)) return nullptr;
    if (i + 1 < t.size() && contains(determiners(), t[i + 1].key)) return nullptr;  // "checks the"
  }
  // "before starting", "after cleaning": a moment, not the work.
  static const WordSet kMoment = {"before", "after", "when", "while", "until", "without", "by"};
  if (i > 0 && kMoment.contains(t[i - 1].key)) return nullptr;
  return &found->second;
}

// ---------------------------------------------------------------------------
// Interval phrases in a sentence

struct Phrase {
  size_t first = 0;  // token indices, inclusive
  size_t last = 0;
  bool recurring = false;  // written in a form that says it recurs
  ServiceInterval interval;
};

class SentenceReader {
 public:
  SentenceReader(std::string_view text, Vocabulary& vocabulary)
      : text_(text), t_(tokenize(text)), vocabulary_(vocabulary), in_phrase_(t_.size(), false) {}

  const Tokens& tokens() const { return t_; }

  Kind kind(size_t i) { return i < t_.size() ? vocabulary_.kind(t_[i]) : Kind::other; }
  const std::string& key(size_t i) const {
    static const std::string kNone;
    return i < t_.size() ? t_[i].key : kNone;
  }

  std::optional<ServiceInterval> parse_span(size_t first, size_t last) const {
    return parse_interval(text_.substr(t_[first].begin, t_[last].end - t_[first].begin));
  }

  // The interval phrases written in a recurring form: "every 250 hours",
  // "annually", "twice a year", "at 250-hour intervals", "intervals of 2
  // years", with amounts joined to them ("every 50 hours or 12 months").
  std::vector<Phrase> find_phrases() {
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

  bool in_phrase(size_t i) const { return i < in_phrase_.size() && in_phrase_[i]; }

 private:
  // One amount at i, or nothing. Amounts in no recurring form ("250 hours of
  // fuel") are kept apart: they count only joined to a recurring one.
  std::optional<Phrase> item_at(size_t i) {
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
  std::optional<Phrase> quantity_ending_at(size_t unit) {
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
    bool interval_word_after = key(unit + 1) == "interval" || key(unit + 1) == "intervals" ||
                               (key(unit + 1) == "service" &&
                                (key(unit + 2) == "interval" || key(unit + 2) == "intervals"));
    bool interval_word_before = false;
    for (size_t back = 1; back <= 3 && back <= first; ++back) {
      const std::string& w = key(first - back);
      if (w == "interval" || w == "intervals") interval_word_before = true;
    }
    return validated(first, unit, interval_word_after || interval_word_before);
  }

  // Amounts right after "the first", "after", "within" are one-off moments.
  std::optional<Phrase> validated(size_t first, size_t last, bool recurring) {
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
  bool used_as_adverb(size_t i) {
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

  bool only_links_between(size_t last, size_t first) const {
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
  void extend(Phrase& p) {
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

  std::string_view text_;
  Tokens t_;
  Vocabulary& vocabulary_;
  std::vector<bool> in_phrase_;
};

// ---------------------------------------------------------------------------
// The task a sentence asks for

class TaskReader {
 public:
  TaskReader(SentenceReader& sentence, std::string label, std::string heading)
      : s_(sentence),
        t_(sentence.tokens()),
        label_(std::move(label)),
        heading_(std::move(heading)) {}

  // Tasks of the clause nearest the end of [begin, end) that has one, for
  // an interval written after its task ("Replace the impeller every ...").
  std::vector<std::string> before(size_t begin, size_t end) {
    auto clauses = split_clauses(begin, end);
    for (auto it = clauses.rbegin(); it != clauses.rend(); ++it) {
      auto tasks = tasks_in(it->first, end);
      if (!tasks.empty()) return tasks;
    }
    return {};
  }

  // Tasks of the first clause of [begin, end) that has one, for an interval
  // written before its task ("Every 500 hours: replace the fuel filter").
  std::vector<std::string> after(size_t begin, size_t end) {
    for (const auto& clause : split_clauses(begin, end)) {
      auto tasks = tasks_in(clause.first, end);
      if (!tasks.empty()) return tasks;
    }
    return {};
  }

  // "... and the belt every 500 hours": the work named before, done to
  // another thing.
  std::optional<std::string> same_work_on(size_t begin, size_t end) {
    if (last_verbs_.empty()) return std::nullopt;
    size_t i = begin;
    while (i < end && !t_[i].word) ++i;
    if (i >= end || t_[i].key != "and") return std::nullopt;
    std::string object = forward_object(i + 1, end).first;
    if (object.empty()) return std::nullopt;
    return capitalise(last_verbs_) + " " + object;
  }

  bool has_verb(size_t begin, size_t end) const {
    for (size_t i = begin; i < end; ++i) {
      if (!s_.in_phrase(i) && verb_form(t_, i) != nullptr) return true;
    }
    return false;
  }

 private:
  // Clauses of [begin, end): split at , ; : and at interval phrases. Each
  // is [first, last).
  std::vector<std::pair<size_t, size_t>> split_clauses(size_t begin, size_t end) const {
    std::vector<std::pair<size_t, size_t>> clauses;
    size_t start = begin;
    for (size_t i = begin; i <= end; ++i) {
      bool boundary =
          i == end || s_.in_phrase(i) ||
          (!t_[i].word && std::string_view(",;:").find(t_[i].text) != std::string_view::npos);
      if (!boundary) continue;
      if (i > start) clauses.emplace_back(start, i);
      start = i + 1;
    }
    return clauses;
  }

  // One piece of work: "drain and replace" + "coolant".
  struct Work {
    std::string verbs;
    std::string object;
    bool bare = false;  // stays without an object even when the text around has one
  };

  // The tasks that start in the clause at `first`: its first verb and any
  // verbs chained after it ("check the belts and replace the hoses").
  // Clauses that only set a condition have none.
  std::vector<std::string> tasks_in(size_t first, size_t end) {
    size_t i = first;
    while (i < end && (!t_[i].word || t_[i].key == "and" || t_[i].key == "or")) ++i;
    if (i < end && contains(subordinators(), t_[i].key)) return {};
    for (size_t v = i; v < end && !s_.in_phrase(v); ++v) {
      if (!t_[v].word) {
        if (std::string_view(",;:").find(t_[v].text) != std::string_view::npos) break;
        continue;
      }
      if (contains(subordinators(), t_[v].key)) break;
      const VerbForm* verb = verb_form(t_, v);
      if (verb == nullptr) continue;
      std::vector<Work> works = works_from(v, *verb, first, end);
      if (works.empty()) continue;
      std::vector<std::string> tasks;
      for (auto& work : works) {
        last_verbs_ = work.verbs;
        std::string task =
            work.bare ? capitalise(work.verbs) : make_task(work.verbs, std::move(work.object));
        // "Check monthly" with nothing to say what is checked is no task.
        if (!work.bare && task.find(' ') == std::string::npos) continue;
        tasks.push_back(std::move(task));
      }
      return tasks;
    }
    return {};
  }

  bool content_word(size_t i) const {
    if (i >= t_.size() || !t_[i].word || s_.in_phrase(i)) return false;
    const std::string& k = t_[i].key;
    return !contains(determiners(), k) && !contains(auxiliaries(), k) &&
           !contains(function_words(), k) && k != "and" && k != "or" && k != "of" && k != "in" &&
           k != "on";
  }

  std::vector<Work> works_from(size_t v, const VerbForm& verb, size_t clause_begin, size_t end) {
    bool after_content = v > clause_begin && content_word(v - 1) && verb_form(t_, v - 1) == nullptr;
    // "our service centre", "the annual service": after an article the
    // word is a noun even where it could be a verb.
    size_t before = v;
    while (before > 0 && s_.in_phrase(before - 1)) --before;
    bool after_article = before > 0 && contains(determiners(), t_[before - 1].key);
    bool noun_use = verb.form == Form::noun || after_article ||
                    ((verb.form == Form::base || verb.form == Form::third) && after_content);
    bool passive_base = verb.form == Form::base && v > clause_begin &&
                        (t_[v - 1].key == "be" || t_[v - 1].key == "been");  // "be run"
    if (verb.form == Form::past || passive_base) {
      // "The coolant should be replaced", "have the rigging inspected"
      std::string object = backward_object(v, clause_begin, false);
      if (object.empty()) object = forward_object(v + 1, end).first;
      return {Work{verb.base, object}};
    }
    if (noun_use) {
      // "Oil change", "inspection of the seacocks"
      std::string object = backward_object(v, clause_begin, true);
      if (object.empty() && v + 1 < end && t_[v + 1].key == "of") {
        object = forward_object(v + 2, end).first;
      }
      // "Routine service every 100 hours is required" says what, not to what;
      // "the annual service includes ..." leaves it to the words after.
      if (object.empty() && after_article) return {};
      return {Work{verb.base, object, object.empty()}};
    }

    // Imperative: "Drain and replace the coolant", "Check/adjust the belt".
    std::string verbs = verb.base;
    size_t k = v + 1;
    if (verb.base == "top") {
      verbs += " " + t_[k].key;
      ++k;
    }
    while (k + 1 < end &&
           (t_[k].key == "and" || t_[k].key == "or" || t_[k].text == "/" || t_[k].text == ",")) {
      const VerbForm* next = verb_form(t_, k + 1);
      if (next == nullptr || next->form == Form::noun || next->form == Form::past) break;
      std::string joint = t_[k].text == "/"   ? "/"
                          : t_[k].text == "," ? ", "
                                              : " " + t_[k].key + " ";
      verbs += joint + next->base;
      k += 2;
    }
    auto [object, stop] = forward_object(k, end);
    if (object.empty() && k < end && t_[k].text == ":") {
      std::tie(object, stop) = forward_object(k + 1, end);  // "Daily checks: bilge, oil level"
    }
    if (object.empty() && k < end && t_[k].key == "for") {
      std::tie(object, stop) = forward_object(k + 1, end);  // "Check for leaks"
      if (!object.empty()) object = "for " + object;
    }
    std::vector<Work> works = {Work{verbs, object}};

    // Further work in the same clause: "..., and inspect the hoses".
    size_t j = stop;
    while (j < end && !s_.in_phrase(j) &&
           (t_[j].text == "," || t_[j].text == ";" || t_[j].key == "and" || t_[j].key == "then" ||
            t_[j].key == "also")) {
      ++j;
    }
    if (j > stop && j < end && !s_.in_phrase(j)) {
      const VerbForm* next = verb_form(t_, j);
      if (next != nullptr && (next->form == Form::base || next->form == Form::gerund)) {
        std::vector<Work> more = works_from(j, *next, j, end);
        // A verb with nothing of its own works on the same thing: "check the
        // belt tension and adjust" is to check and adjust the belt tension.
        if (!more.empty() && !object.empty() && more.front().object.empty()) {
          works.front().verbs += " and " + more.front().verbs;
          more.erase(more.begin());
        }
        for (auto& work : more) works.push_back(std::move(work));
      }
    }
    return works;
  }

  std::string make_task(const std::string& verbs, std::string object) const {
    if (object.empty()) object = label_;
    if (object.empty()) object = heading_;
    std::string task = capitalise(verbs);
    if (!object.empty()) task += " " + object;
    return task;
  }

  // Joins tokens [kept] as written, with the spaces they had between them.
  std::string join(const std::vector<size_t>& kept) const {
    std::string out;
    for (size_t n = 0; n < kept.size(); ++n) {
      const Token& tok = t_[kept[n]];
      std::string text = tok.text;
      // The sentence's own capital is not part of the name of the thing.
      if (n == 0 && sentence_capitalised(text) && starts_sentence(kept[n])) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      }
      if (n > 0 && (tok.space_before || kept[n - 1] + 1 != kept[n])) out += ' ';
      out += text;
    }
    return out;
  }

  bool starts_sentence(size_t i) const {
    for (size_t k = i; k-- > 0;) {
      if (t_[k].word) return contains(determiners(), t_[k].key) && k == 0;
      if (t_[k].text == ":" || t_[k].text == "." || t_[k].text == ";") return true;
    }
    return true;
  }

  // The thing a verb works on, written after it: "the raw-water pump
  // impeller", "oil, filter and impeller", "water in the batteries". Returns
  // the words and where the phrase stopped.
  std::pair<std::string, size_t> forward_object(size_t i, size_t end) {
    std::vector<size_t> kept;
    int words = 0;
    size_t k = i;
    for (; k < end && words < 8; ++k) {
      const Token& tok = t_[k];
      if (s_.in_phrase(k)) break;
      if (!tok.word) {
        bool joins_word = k + 1 < end && t_[k + 1].word && !t_[k + 1].space_before &&
                          (tok.text == "-" || tok.text == "/" || tok.text == "'" ||
                           tok.text == "&" || tok.text == "+" || tok.text == "\xE2\x80\x99");
        if (joins_word && !kept.empty()) {
          kept.push_back(k);
          continue;
        }
        bool list_comma = tok.text == "," && content_word(k + 1) && verb_form(t_, k + 1) == nullptr;
        if (list_comma && !kept.empty()) {
          kept.push_back(k);
          continue;
        }
        break;
      }
      if ((tok.key == "and" || tok.key == "or") && verb_form(t_, k + 1) != nullptr) break;
      if (contains(determiners(), tok.key)) continue;
      if (contains(function_words(), tok.key) || contains(auxiliaries(), tok.key)) break;
      if (verb_form(t_, k) != nullptr && !kept.empty()) break;
      kept.push_back(k);
      ++words;
    }
    trim_ends(kept);
    return {join(kept), k};
  }

  // The thing a participle or a noun of work is about, written before it:
  // "the fuel filter (should be replaced)", "oil (change)".
  std::string backward_object(size_t v, size_t begin, bool drop_manner) {
    size_t k = v;
    while (k > begin && t_[k - 1].word && contains(auxiliaries(), t_[k - 1].key)) --k;
    std::vector<size_t> kept;
    int words = 0;
    while (k > begin && words < 6) {
      size_t j = k - 1;
      const Token& tok = t_[j];
      if (s_.in_phrase(j)) break;
      if (!tok.word) {
        if ((tok.text == "-" || tok.text == "/" || tok.text == "'") && !t_[k].space_before &&
            j > begin && t_[j - 1].word) {
          kept.push_back(j);
          k = j;
          continue;
        }
        break;
      }
      if (contains(determiners(), tok.key)) {
        // "the anodes on the shaft": read on past the article of the inner part.
        bool inner = j >= begin + 2 &&
                     (t_[j - 1].key == "on" || t_[j - 1].key == "in" || t_[j - 1].key == "of") &&
                     content_word(j - 2);
        if (!inner) break;
        k = j;
        continue;
      }
      bool joining = tok.key == "and" || tok.key == "or" || tok.key == "of" || tok.key == "on" ||
                     tok.key == "in";
      if (!joining && !content_word(j)) break;
      const VerbForm* verb = verb_form(t_, j);
      if (verb != nullptr && verb->form != Form::noun) break;
      kept.push_back(j);
      if (!joining) ++words;
      k = j;
    }
    std::reverse(kept.begin(), kept.end());
    if (drop_manner) {
      while (!kept.empty() && contains(manner_adjectives(), t_[kept.front()].key)) {
        kept.erase(kept.begin());
      }
    }
    trim_ends(kept);
    return join(kept);
  }

  void trim_ends(std::vector<size_t>& kept) const {
    auto loose = [&](size_t i) {
      const std::string& k = t_[i].key;
      return !t_[i].word || k == "and" || k == "or" || k == "of" || k == "on" || k == "in";
    };
    while (!kept.empty() && loose(kept.back())) kept.pop_back();
    while (!kept.empty() && loose(kept.front())) kept.erase(kept.begin());
  }

  SentenceReader& s_;
  const Tokens& t_;
  std::string label_;
  std::string heading_;
  std::string last_verbs_;
};

// ---------------------------------------------------------------------------
// Page text into sentences, table rows and lines that stand alone

struct Found {
  std::string task;
  ServiceInterval interval;
};

// A name as the object of a verb: "Impeller" -> "impeller", "VHF radio"
// stays as it is.
std::string as_object(std::string name) {
  size_t first_space = name.find(' ');
  if (sentence_capitalised(std::string_view(name).substr(0, first_space))) {
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  }
  return name;
}

// A heading as the name of the thing its section is about: "3.2 Fuel
// Filters" -> "fuel filters". Headings that name a kind of text rather than
// a thing ("Maintenance schedule", "General") name nothing.
std::string heading_as_object(std::string_view heading) {
  static const WordSet kGeneric = {
      "maintenance", "schedule", "schedules",    "service",     "servicing",  "interval",
      "intervals",   "general",  "introduction", "overview",    "chapter",    "section",
      "care",        "routine",  "checks",       "procedures",  "procedure",  "notes",
      "table",       "contents", "periodic",     "recommended", "inspection", "inspections",
      "owner's",     "manual",   "appendix",     "summary",     "checklist",  "guide"};
  heading.remove_prefix(section_number_length(heading));
  std::string out;
  for (std::string_view part : split_on(heading, ' ')) {
    std::string word(part);
    if (kGeneric.contains(to_lower(word))) return "";
    if (sentence_capitalised(word)) {
      word[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
    }
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

class Finder {
 public:
  // Everything a cell or label holds is an interval: "250 h", "12 months",
  // "every 500 hours", "after first 50 h, then every 250 h".
  std::optional<ServiceInterval> interval_only(std::string_view text) {
    SentenceReader s(text, vocabulary_);
    bool amount = false;
    for (size_t i = 0; i < s.tokens().size(); ++i) {
      const Token& tok = s.tokens()[i];
      if (!tok.word) continue;
      Kind k = s.kind(i);
      if (k == Kind::unit || k == Kind::adverb) amount = true;
      if (k == Kind::other && !contains(interval_cell_words(), tok.key) && tok.key != "semi" &&
          tok.key != "bi" && tok.key != "half") {
        return std::nullopt;
      }
    }
    if (!amount) return std::nullopt;
    return parse_interval(text);
  }

  // Findings of a table row: one cell names the item, others hold the
  // interval ("Engine oil and filter | 250 h | 12 months").
  std::vector<Found> row(const std::vector<std::string>& cells, const std::string& heading) {
    std::optional<ServiceInterval> interval;
    std::vector<std::string> names;
    for (const auto& cell : cells) {
      if (auto part = interval_only(cell)) {
        if (!interval) interval = ServiceInterval{};
        if (interval->hours == 0) interval->hours = part->hours;
        if (interval->days == 0) interval->days = part->days;
        if (interval->months == 0) interval->months = part->months;
      } else if (has_letters(cell)) {
        names.push_back(collapse_spaces(cell));
      }
    }
    if (!interval || names.empty()) return {};
    bool about_maintenance = false;
    for (size_t n = 0; n < names.size(); ++n) {
      SentenceReader s(names[n], vocabulary_);
      for (size_t i = 0; i < s.tokens().size(); ++i) {
        const Token& tok = s.tokens()[i];
        if (!tok.word) continue;
        // Notes in later cells may say anything; the item's own name may not.
        if (n == 0 && contains(non_interval_words(), tok.key)) return {};
        if (verb_form(s.tokens(), i) != nullptr || contains(components(), singular(tok.key))) {
          about_maintenance = true;
        }
      }
    }
    if (!about_maintenance) return {};
    auto with_interval = [&](std::vector<std::string> tasks) {
      std::vector<Found> found;
      for (auto& task : tasks) found.push_back(Found{std::move(task), *interval});
      return found;
    };

    // "Replace fuel filter | 500 h" names the work in one cell.
    if (auto tasks = imperative_tasks(names[0], ""); !tasks.empty()) {
      return with_interval(std::move(tasks));
    }
    // "Impeller | Replace | 250 h" names it across two.
    auto is_verb_cell = [&](const std::string& name) {
      SentenceReader s(name, vocabulary_);
      const VerbForm* verb = verb_form(s.tokens(), 0);
      return verb != nullptr && verb->form == Form::base && count_words(name) <= 3 &&
             imperative_tasks(name, "").empty();
    };
    auto verb_cell = std::find_if(names.begin(), names.end(), is_verb_cell);
    if (verb_cell != names.end()) {
      const std::string& thing =
          verb_cell == names.begin() ? (names.size() > 1 ? names[1] : "") : names[0];
      if (!thing.empty()) {
        return {Found{capitalise(to_lower(*verb_cell)) + " " + as_object(thing), *interval}};
      }
      return with_interval(imperative_tasks(*verb_cell, heading));
    }
    return {Found{capitalise(names[0]), *interval}};
  }

  // Tasks of a text that starts with its work: "Replace fuel filter",
  // "Check and adjust belt tension".
  std::vector<std::string> imperative_tasks(std::string_view text, const std::string& heading) {
    SentenceReader s(text, vocabulary_);
    size_t first = 0;
    while (first < s.tokens().size() && !s.tokens()[first].word) ++first;
    const VerbForm* verb = verb_form(s.tokens(), first);
    if (verb == nullptr || (verb->form != Form::base && verb->form != Form::gerund)) return {};
    TaskReader reader(s, "", heading_as_object(heading));
    return reader.after(first, s.tokens().size());
  }

  // Findings of a sentence with its interval written in it.
  std::vector<Found> sentence(std::string_view text, const std::string& heading) {
    SentenceReader s(text, vocabulary_);
    std::vector<Phrase> phrases = s.find_phrases();
    std::vector<Found> found;
    if (!phrases.empty()) {
      size_t n = s.tokens().size();
      TaskReader reader(s, label_of(s, phrases), heading_as_object(heading));
      if (reader.has_verb(0, n)) {
        bool leads = !reader.has_verb(0, phrases[0].first) && !has_content(s, 0, phrases[0].first);
        for (size_t p = 0; p < phrases.size(); ++p) {
          std::vector<std::string> tasks;
          if (phrases.size() == 1) {
            tasks = reader.before(0, phrases[0].first);
            if (tasks.empty()) tasks = reader.after(phrases[0].last + 1, n);
          } else if (leads) {
            size_t end = p + 1 < phrases.size() ? phrases[p + 1].first : n;
            tasks = reader.after(phrases[p].last + 1, end);
          } else {
            size_t begin = p == 0 ? 0 : phrases[p - 1].last + 1;
            tasks = reader.before(begin, phrases[p].first);
            if (tasks.empty() && p > 0) {
              if (auto same = reader.same_work_on(begin, phrases[p].first)) {
                tasks.push_back(*same);
              } else {
                for (const auto& f : found) {
                  if (f.interval == phrases[p - 1].interval) tasks.push_back(f.task);
                }
              }
            }
          }
          for (auto& task : tasks) found.push_back(Found{std::move(task), phrases[p].interval});
        }
      }
    }
    if (found.empty()) return label(text, heading);
    return found;
  }

  // "Engine oil: 250 h / 12 months", "Anodes - every 6 months".
  std::vector<Found> label(std::string_view text, const std::string& heading) {
    for (std::string_view mark : {": ", " - ", " \xE2\x80\x93 "}) {
      size_t at = text.find(mark);
      if (at == std::string_view::npos) continue;
      std::string_view left = trim(text.substr(0, at));
      std::string_view right = trim(text.substr(at + mark.size()));
      while (!right.empty() && (right.back() == '.' || right.back() == ';')) right.remove_suffix(1);
      if (left.empty() || right.empty() || count_words(left) > 8 || count_words(right) > 8) {
        continue;
      }
      auto found = row({std::string(left), std::string(right)}, heading);
      if (!found.empty()) return found;
    }
    return {};
  }

  Vocabulary& vocabulary() { return vocabulary_; }

 private:
  static bool has_content(SentenceReader& s, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const Token& tok = s.tokens()[i];
      if (tok.word && !contains(function_words(), tok.key) && !contains(auxiliaries(), tok.key) &&
          !contains(determiners(), tok.key) && tok.key != "and" && tok.key != "or") {
        return true;
      }
    }
    return false;
  }

  // "Impeller: replace every 250 hours": the thing named before the colon.
  static std::string label_of(SentenceReader& s, const std::vector<Phrase>& phrases) {
    const Tokens& t = s.tokens();
    for (size_t i = 0; i < phrases[0].first; ++i) {
      if (t[i].text != ":") continue;
      std::string out;
      for (size_t k = 0; k < i; ++k) {
        if (verb_form(t, k) != nullptr) return "";
        if (!out.empty() && t[k].space_before) out += ' ';
        out += t[k].text;
      }
      if (count_words(out) > 6) return "";
      return as_object(out);
    }
    return "";
  }

  Vocabulary vocabulary_;
};

enum class LineKind { blank, skip, row, text };

struct Line {
  LineKind kind = LineKind::blank;
  std::string text;                // trimmed, spaces collapsed
  std::string raw;                 // trimmed, as written
  std::vector<std::string> cells;  // of a table row
  bool list_item = false;          // starts with a bullet or a step number
  std::string body;                // the text after a list marker
};

bool page_number_line(std::string_view text) {
  std::string lower = to_lower(text);
  if (std::none_of(lower.begin(), lower.end(), is_alpha)) return true;  // "12", "- 12 -"
  std::string_view rest = lower;
  if (rest.starts_with("page ")) rest.remove_prefix(5);
  rest = trim(rest);
  size_t digits = 0;
  while (digits < rest.size() && is_digit(rest[digits])) ++digits;
  if (digits == 0) return false;
  rest.remove_prefix(digits);
  rest = trim(rest);
  if (rest.empty()) return true;  // "Page 12"
  if (!rest.starts_with("of ")) return false;
  rest = trim(rest.substr(3));
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), is_digit);  // "3 of 20"
}

// Length of a list marker ("• ", "- ", "1. ", "2) ", "a) ") at the start.
size_t list_marker_length(std::string_view s) {
  for (std::string_view bullet : {"\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA", "\xC2\xB7",
                                  "\xE2\x80\x93", "\xE2\x80\x94", "\xE2\x96\xA0", "-", "*"}) {
    if (s.starts_with(bullet) && s.size() > bullet.size() && s[bullet.size()] == ' ') {
      return bullet.size() + 1;
    }
  }
  size_t i = 0;
  while (i < s.size() && i < 3 && is_digit(s[i])) ++i;
  if (i == 0 && s.size() > 2 && is_lower(s[0]) && s[1] == ')') i = 1;
  if (i > 0 && i + 1 < s.size() && (s[i] == '.' || s[i] == ')') && s[i + 1] == ' ') return i + 2;
  return 0;
}

// Cells of a table row: DOCX rows come joined by " | ", PDF rows keep the
// column gaps as runs of spaces. Two spaces after a full stop are only the
// gap between sentences.
std::vector<std::string> split_cells(std::string_view line) {
  std::vector<std::string> cells;
  auto add = [&](std::string_view cell) {
    cell = trim(cell);
    if (!cell.empty()) cells.push_back(std::string(cell));
  };
  if (line.find('|') != std::string_view::npos) {
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i) {
      if (i < line.size() && line[i] != '|') continue;
      add(line.substr(start, i - start));
      start = i + 1;
    }
    return cells;
  }
  size_t start = 0;
  size_t i = 0;
  while (i < line.size()) {
    if (!is_blank(line[i])) {
      ++i;
      continue;
    }
    size_t gap_end = i;
    bool tab = false;
    for (; gap_end < line.size() && is_blank(line[gap_end]); ++gap_end) {
      if (line[gap_end] == '\t') tab = true;
    }
    size_t width = gap_end - i;
    bool after_stop =
        i > 0 && std::string_view(".!?:;").find(line[i - 1]) != std::string_view::npos;
    if (tab || width >= 3 || (width == 2 && !after_stop)) {
      add(line.substr(start, i - start));
      start = gap_end;
    }
    i = gap_end;
  }
  add(line.substr(start));
  return cells;
}

Line read_line(std::string_view raw_line) {
  Line line;
  std::string_view raw = trim(raw_line);
  if (raw.empty()) return line;
  line.raw = std::string(raw);
  line.text = collapse_spaces(raw);
  if (page_number_line(line.text)) {
    line.kind = LineKind::skip;
    return line;
  }
  std::vector<std::string> cells = split_cells(raw);
  // A bullet or section number set apart from its text is not a column.
  bool marker_cell =
      cells.size() == 2 && (list_marker_length(cells[0] + " ") == cells[0].size() + 1 ||
                            section_number_length(cells[0] + " ") == cells[0].size() + 1);
  if (cells.size() >= 2 && !marker_cell) {
    line.kind = LineKind::row;
    line.cells = std::move(cells);
    return line;
  }
  line.kind = LineKind::text;
  size_t marker = list_marker_length(line.text);
  line.list_item = marker > 0;
  line.body = line.text.substr(marker);
  return line;
}

bool ends_with_any(std::string_view text, std::string_view marks) {
  return !text.empty() && marks.find(text.back()) != std::string_view::npos;
}

std::string last_word(std::string_view text) {
  size_t space = text.find_last_of(' ');
  return to_lower(space == std::string_view::npos ? text : text.substr(space + 1));
}

// Whether a line begins something new rather than continuing a sentence:
// a capital, a list marker, a section number, a table row, a gap.
bool starts_unit(const Line* line) {
  if (line == nullptr || line->kind != LineKind::text || line->list_item) return true;
  char first = line->text[0];
  if (is_upper(first) || static_cast<unsigned char>(first) >= 0x80 || first == '(' ||
      first == '"') {
    return true;
  }
  size_t number = section_number_length(line->text);
  return number > 0 && number < line->text.size() && is_upper(line->text[number]);
}

const WordSet& continuing_words() {
  static const WordSet words = {"the",   "a",      "an",    "of",   "and",  "or",    "to",
                                "at",    "for",    "with",  "in",   "on",   "by",    "from",
                                "than",  "least",  "every", "each", "per",  "is",    "are",
                                "be",    "should", "must",  "will", "your", "its",   "their",
                                "after", "before", "if",    "when", "that", "which", "as"};
  return words;
}

// A short line without closing punctuation that the next line does not
// continue: a heading, a label, a list entry.
bool stands_alone(const Line& line, const Line* next) {
  if (count_words(line.text) > 10) return false;
  if (ends_with_any(line.text, ".!?;,")) return false;
  if (contains(continuing_words(), last_word(line.text))) return false;
  return starts_unit(next);
}

bool heading_like(std::string_view text) {
  if (text.size() > 80 || count_words(text) > 8 || !has_letters(text)) return false;
  if (ends_with_any(text, ".!?;:,")) return false;
  // "Last serviced: 12 May 2023" is a label with its value.
  size_t colon = text.find(": ");
  if (colon != std::string_view::npos) {
    std::string left = to_lower(text.substr(0, colon));
    if (!left.starts_with("chapter") && !left.starts_with("section") && !left.starts_with("part")) {
      return false;
    }
  }
  size_t number = section_number_length(text);
  if (number >= text.size()) return false;
  char first = text[number];
  return is_upper(first) || is_digit(first);
}

bool is_abbreviation(std::string_view before_dot) {
  size_t start = before_dot.find_last_of(" (");
  std::string word =
      to_lower(start == std::string_view::npos ? before_dot : before_dot.substr(start + 1));
  if (word.size() == 1 && is_upper(before_dot.back())) return true;  // initials, not "250 h."
  static const WordSet kAbbreviations = {
      "e.g", "i.e", "approx", "fig", "no",   "nos", "vol", "etc", "max", "min", "ref",  "incl",
      "cf",  "vs",  "ca",     "sec", "sect", "pp",  "p",   "st",  "dr",  "mr",  "resp", "para"};
  return kAbbreviations.contains(word);
}

std::vector<std::string> split_sentences(std::string_view paragraph) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < paragraph.size(); ++i) {
    char c = paragraph[i];
    if (c != '.' && c != '!' && c != '?') continue;
    size_t next = i + 1;
    while (next < paragraph.size() && (paragraph[next] == '"' || paragraph[next] == ')')) ++next;
    if (next >= paragraph.size() || paragraph[next] != ' ') continue;
    std::string_view rest = trim(paragraph.substr(next));
    if (rest.empty()) continue;
    char r = rest[0];
    if (!is_upper(r) && !is_digit(r) && r != '"' && r != '(' &&
        static_cast<unsigned char>(r) < 0x80) {
      continue;
    }
    // Only the word before the dot matters; a bounded look back keeps a run
    // of initials from being read again and again.
    size_t from = std::max(start, i > 24 ? i - 24 : 0);
    if (c == '.' && is_abbreviation(paragraph.substr(from, i - from))) continue;
    std::string_view sentence = trim(paragraph.substr(start, next - start));
    if (!sentence.empty()) out.emplace_back(sentence);
    start = next;
  }
  std::string_view last = trim(paragraph.substr(start));
  if (!last.empty()) out.emplace_back(last);
  return out;
}

// Joins the next line of a paragraph, mending a word hyphenated across the
// break ("re-\nplace", "inspec-\ntion") but keeping compounds ("raw-\nwater").
void append_line(std::string& paragraph, std::string_view line) {
  if (paragraph.empty()) {
    paragraph = line;
    return;
  }
  if (paragraph.size() > 1 && paragraph.back() == '-' &&
      is_alpha(paragraph[paragraph.size() - 2]) && is_lower(line[0])) {
    size_t left_start = paragraph.find_last_of(' ', paragraph.size() - 2);
    left_start = left_start == std::string::npos ? 0 : left_start + 1;
    size_t left = paragraph.size() - 1 - left_start;
    size_t right = 0;
    while (right < line.size() && is_alpha(line[right])) ++right;
    std::string tail = to_lower(line.substr(0, right));
    bool suffix = false;
    for (std::string_view s : {"tion", "sion", "ment", "ance", "ence", "ing", "ness", "able",
                               "ible", "ity", "ure", "ed", "er", "ly", "ate", "ize", "ise"}) {
      suffix = suffix || tail == s || (tail.size() <= 4 && tail.ends_with(s));
    }
    bool compound = left >= 3 && right >= 4 && !suffix;
    if (!compound) paragraph.pop_back();
    paragraph += line;
    return;
  }
  paragraph += ' ';
  paragraph += line;
}

enum class UnitKind { sentence, row, line };

struct Unit {
  UnitKind kind = UnitKind::sentence;
  std::string text;  // sentence, row as written, or the line without its marker
  std::vector<std::string> cells;
  bool list_item = false;
  std::string line_text;  // a standalone line as a heading would read
};

std::vector<Unit> split_units(const std::vector<Line>& lines) {
  std::vector<Unit> units;
  std::string paragraph;
  bool paragraph_item = false;
  bool paragraph_complete = true;
  auto flush = [&] {
    bool first = true;
    for (auto& sentence : split_sentences(paragraph)) {
      units.push_back(
          Unit{UnitKind::sentence, std::move(sentence), {}, first && paragraph_item, ""});
      first = false;
    }
    paragraph.clear();
    paragraph_item = false;
    paragraph_complete = true;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.kind == LineKind::blank || line.kind == LineKind::skip) {
      flush();
      continue;
    }
    if (line.kind == LineKind::row) {
      flush();
      units.push_back(Unit{UnitKind::row, line.raw, line.cells, false, ""});
      continue;
    }
    const Line* next = nullptr;
    for (size_t j = i + 1; j < lines.size(); ++j) {
      if (lines[j].kind != LineKind::skip) {
        next = &lines[j];
        break;
      }
    }
    if (line.list_item) flush();
    bool alone = stands_alone(line, next);
    if (alone && (paragraph.empty() || paragraph_complete)) {
      bool item = line.list_item;
      flush();
      units.push_back(Unit{UnitKind::line, line.body, {}, item, line.text});
      continue;
    }
    if (line.list_item) paragraph_item = true;
    append_line(paragraph, line.body);
    paragraph_complete = ends_with_any(line.body, ".!?:");
    if (alone || (ends_with_any(line.body, ":") && starts_unit(next))) flush();
  }
  flush();
  return units;
}

// Lines that repeat at the top or bottom of many pages are running heads and
// feet ("Owner's Manual", "Keelory 40 - page 12"), not part of the text.
std::unordered_set<std::string> running_lines(const std::vector<docs::ExtractedPage>& pages) {
  std::unordered_map<std::string, int> seen;
  for (const auto& page : pages) {
    std::vector<std::string> lines;
    for (std::string_view part : split_on(page.text, '\n')) {
      std::string key = to_lower(collapse_spaces(part));
      if (key.empty()) continue;
      for (char& c : key) {
        if (is_digit(c)) c = '#';
      }
      lines.push_back(std::move(key));
    }
    std::unordered_set<std::string> edges;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i < 2 || i + 2 >= lines.size()) edges.insert(lines[i]);
    }
    for (const auto& key : edges) ++seen[key];
  }
  std::unordered_set<std::string> running;
  for (const auto& [key, count] : seen) {
    if (count >= 3) running.insert(key);
  }
  return running;
}

std::vector<Line> read_lines(std::string_view text,
                             const std::unordered_set<std::string>& running) {
  std::vector<Line> lines;
  for (std::string_view part : split_on(text, '\n')) {
    lines.push_back(read_line(part));
  }
  if (running.empty()) return lines;
  std::vector<size_t> filled;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != LineKind::blank) filled.push_back(i);
  }
  for (size_t n = 0; n < filled.size(); ++n) {
    if (n >= 2 && n + 2 < filled.size()) continue;
    Line& line = lines[filled[n]];
    std::string key = to_lower(line.text);
    for (char& c : key) {
      if (is_digit(c)) c = '#';
    }
    if (running.contains(key)) line.kind = LineKind::skip;
  }
  return lines;
}

// A table's column heads set apart on lines of their own ("Task",
// "Interval (hours)") head columns, not a section: they never name the
// equipment.
bool column_names_only(std::string_view text) {
  static const WordSet kColumns = {
      "task",     "tasks",     "item",     "items",      "interval",  "intervals", "hours",
      "hour",     "h",         "hrs",      "months",     "month",     "years",     "year",
      "calendar", "notes",     "note",     "remarks",    "action",    "actions",   "component",
      "components", "description", "frequency", "period", "operation", "operations", "work",
      "when",     "every",     "part",     "parts",      "and",       "or",        "time",
      "first",    "then",      "comments", "procedure",  "km"};
  bool any = false;
  std::string word;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && is_alnum(text[i])) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
      continue;
    }
    if (word.empty()) continue;
    if (!kColumns.contains(word)) return false;
    any = true;
    word.clear();
  }
  return any;
}

class PageScan {
 public:
  PageScan(Finder& finder, int page, std::vector<IntervalFinding>& out)
      : finder_(finder), page_(page), out_(out) {}

  void read(const Unit& unit) {
    if (unit.kind == UnitKind::row) {
      auto found = finder_.row(unit.cells, heading_);
      if (found.empty()) {
        for (const auto& cell : unit.cells) add(finder_.sentence(cell, heading_), unit.text);
      } else {
        add(found, unit.text, true);
      }
      list_interval_.reset();
      return;
    }

    auto found = finder_.sentence(unit.text, heading_);
    if (!found.empty()) {
      add(found, unit.text);
      list_interval_.reset();
      return;
    }
    // "Every 500 hours:" over a list of the work due then.
    if (auto interval = list_heading(unit.text)) {
      list_interval_ = interval;
      return;
    }
    if (list_interval_ && list_entry(unit)) return;
    list_interval_.reset();
    if (unit.kind == UnitKind::line && heading_like(unit.line_text) &&
        !column_names_only(unit.line_text)) {
      heading_ = unit.line_text;
    }
  }

 private:
  std::optional<ServiceInterval> list_heading(std::string_view text) {
    auto interval = finder_.interval_only(text);
    if (!interval) return std::nullopt;
    SentenceReader s(text, finder_.vocabulary());
    if (!s.find_phrases().empty() || ends_with_any(text, ":")) return interval;
    return std::nullopt;
  }

  bool list_entry(const Unit& unit) {
    auto tasks = finder_.imperative_tasks(unit.text, "");
    bool short_entry =
        unit.list_item || unit.kind == UnitKind::line || count_words(unit.text) <= 10;
    if (!tasks.empty() && short_entry) {
      std::vector<Found> found;
      for (auto& task : tasks) found.push_back(Found{std::move(task), *list_interval_});
      add(found, unit.text);
      return true;
    }
    if (unit.list_item && count_words(unit.text) <= 6) {
      SentenceReader s(unit.text, finder_.vocabulary());
      for (const Token& tok : s.tokens()) {
        if (tok.word && contains(components(), singular(tok.key))) {
          std::string name = unit.text;
          while (ends_with_any(name, ".;,")) name.pop_back();
          add({Found{capitalise(name), *list_interval_}}, unit.text);
          return true;
        }
      }
    }
    return false;
  }

  // `sentence` is a sentence or line with its spaces collapsed, or a table
  // row as written, column gaps and all.
  void add(const std::vector<Found>& found, const std::string& sentence, bool table_row = false) {
    for (const auto& f : found) {
      std::string task = collapse_spaces(f.task);
      while (ends_with_any(task, ".,;:")) task.pop_back();
      if (task.empty()) continue;
      std::string key = to_lower(task) + "|" + std::to_string(f.interval.hours) + "|" +
                        std::to_string(f.interval.days) + "|" + std::to_string(f.interval.months);
      if (!seen_.insert(key).second) continue;
      out_.push_back(IntervalFinding{task, sentence, f.interval, heading_, page_, table_row});
    }
  }

  Finder& finder_;
  int page_;
  std::vector<IntervalFinding>& out_;
  std::string heading_;
  std::optional<ServiceInterval> list_interval_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

namespace {

// Verbs that name the same kind of work, by their base form.
std::string kind_of_work(const std::string& base) {
  static const std::unordered_map<std::string, std::string> kinds = {
      {"change", "replace"},    {"renew", "replace"},   {"install", "replace"},
      {"check", "inspect"},     {"examine", "inspect"}, {"survey", "inspect"},
      {"verify", "inspect"},    {"monitor", "inspect"}, {"grease", "lubricate"},
      {"lube", "lubricate"},    {"winterize", "winterise"}, {"retorque", "torque"},
      {"retighten", "tighten"}, {"reapply", "apply"},   {"recharge", "charge"}};
  const auto found = kinds.find(base);
  return found == kinds.end() ? base : found->second;
}

// Words that say when or how often, or only join: no part of what is worked on.
const WordSet& not_things() {
  static const WordSet words = {
      "and",     "or",      "of",      "in",        "on",      "annual",   "annually", "yearly",
      "monthly", "weekly",  "daily",   "seasonal",  "season",  "hour",     "hours",    "h",
      "hr",      "hrs",     "month",   "months",    "year",    "years",    "day",      "days",
      "week",    "weeks",   "first",   "new",       "all",     "comes",    "required", "done",
      "carried", "out",     "as",      "necessary", "fitted",  "supplied", "x"};
  return words;
}

std::string without_last_s(const std::string& word) { return std::string(singular(word)); }

bool intervals_agree(const ServiceInterval& a, const ServiceInterval& b) {
  bool shared = false;
  for (auto [x, y] : {std::pair{a.hours, b.hours}, {a.days, b.days}, {a.months, b.months}}) {
    if (x != 0 && y != 0) {
      if (x != y) return false;
      shared = true;
    }
  }
  return shared;
}

int parts_of(const ServiceInterval& interval) {
  return (interval.hours != 0 ? 1 : 0) + (interval.days != 0 ? 1 : 0) +
         (interval.months != 0 ? 1 : 0);
}

bool all_among(const std::vector<std::string>& few, const std::vector<std::string>& many) {
  return std::includes(many.begin(), many.end(), few.begin(), few.end());
}

bool same_task(const IntervalFinding& a, const TaskWords& aw, const IntervalFinding& b,
               const TaskWords& bw) {
  if (!intervals_agree(a.interval, b.interval)) return false;
  if (!aw.action.empty() && !bw.action.empty() && aw.action != bw.action) return false;
  if (aw.things.empty() || bw.things.empty()) return false;
  if (aw.things == bw.things) return true;
  if (!a.table_row && !b.table_row) return false;
  return all_among(aw.things, bw.things) || all_among(bw.things, aw.things);
}

// A heading names a thing unless it only names a kind of section ("Service
// schedule") or is empty.
bool names_a_thing(const std::string& heading) {
  return !heading.empty() && !heading_as_object(heading).empty();
}

}  // namespace

TaskWords task_words(std::string_view text) {
  TaskWords out;
  std::string word;
  auto take = [&] {
    if (word.empty()) return;
    const std::string key = to_lower(word);
    word.clear();
    if (std::all_of(key.begin(), key.end(), is_digit)) return;
    if (contains(determiners(), key) || contains(function_words(), key) ||
        contains(auxiliaries(), key) || contains(not_things(), key)) {
      return;
    }
    const auto verb = verb_forms().find(key);
    if (verb != verb_forms().end()) {
      if (out.action.empty()) out.action = kind_of_work(verb->second.base);
      return;
    }
    out.things.push_back(without_last_s(key));
    out.head = out.things.back();
  };
  for (char c : text) {
    if (is_alnum(c)) {
      word += c;
    } else if (c == '\'' && !word.empty()) {
      continue;  // "owner's" is one word
    } else {
      take();
    }
  }
  take();
  std::sort(out.things.begin(), out.things.end());
  out.things.erase(std::unique(out.things.begin(), out.things.end()), out.things.end());
  return out;
}

std::vector<IntervalFinding> one_per_task(std::vector<IntervalFinding> findings) {
  std::vector<IntervalFinding> kept;
  std::vector<TaskWords> kept_words;
  for (auto& finding : findings) {
    TaskWords words = task_words(finding.task);
    size_t match = kept.size();
    for (size_t k = 0; k < kept.size(); ++k) {
      if (same_task(kept[k], kept_words[k], finding, words)) {
        match = k;
        break;
      }
    }
    if (match == kept.size()) {
      kept.push_back(std::move(finding));
      kept_words.push_back(std::move(words));
      continue;
    }
    IntervalFinding& into = kept[match];
    TaskWords& into_words = kept_words[match];
    if (into_words.action.empty() && !words.action.empty()) {
      into.task = finding.task;
      into_words.action = words.action;
    }
    if (parts_of(finding.interval) > parts_of(into.interval)) into.interval = finding.interval;
    // The table's heading when it names a thing, else the prose's section.
    const IntervalFinding& table = into.table_row ? into : finding;
    const IntervalFinding& prose = into.table_row ? finding : into;
    std::string heading = names_a_thing(table.heading)   ? table.heading
                          : names_a_thing(prose.heading) ? prose.heading
                                                         : into.heading;
    if (into.table_row && !finding.table_row) {
      into.sentence = finding.sentence;
      into.page = finding.page;
      into.table_row = false;
    }
    into.heading = std::move(heading);
  }
  return kept;
}

std::vector<IntervalFinding> find_service_intervals(const std::vector<docs::ExtractedPage>& pages) {
  std::vector<IntervalFinding> findings;
  Finder finder;
  auto running = running_lines(pages);
  for (const auto& page : pages) {
    PageScan scan(finder, page.number, findings);
    for (const Unit& unit : split_units(read_lines(page.text, running))) scan.read(unit);
  }
  return findings;
}

}  // namespace keelory::server::maintenance
