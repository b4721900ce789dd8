/*
 * Builds, once, a table from lower-case words to the verb they belong to and the form they take
 * (base, third person, past, gerund, or a noun naming the work). verb_form() then looks up a
 * token's key and turns down uses that read as something other than work to be done. The rules
 * make the regular forms from each base, then a fixed list adds irregular forms and nouns over
 * them.
 */
#include "maintenance/intervals/verb_forms.h"

#include <string_view>
#include <utility>

#include "maintenance/intervals/word_lists.h"

namespace keelory::server::maintenance::intervals {

namespace {

// Precondition: base is non-empty, since back() and the stem both need a last character.
void add_regular_forms(VerbForms& forms, const std::string& base) {
  forms.emplace(base, VerbForm{base, Form::base});
  char last = base.back();
  // The stem drops the last letter, for "y" and "e" endings: "dry" gives "dri" + "es" = "dries",
  // and "replace" gives "replac" + "ing" = "replacing".
  std::string stem = base.substr(0, base.size() - 1);
  // A "y" after a vowel keeps its "y": "survey" gives "surveys" and "surveyed", but "empty" gives
  // "empties" and "emptied".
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
    // "flush" gives "flushes" and "wax" gives "waxes"; "check" gives "checks" and "checked".
    forms.emplace(base + (sibilant ? "es" : "s"), VerbForm{base, Form::third});
    forms.emplace(base + "ed", VerbForm{base, Form::past});
  }
  // The gerund is built from the base, so "dry" gives "drying", not "driing".
  forms.emplace(last == 'e' ? stem + "ing" : base + "ing", VerbForm{base, Form::gerund});
}

}  // namespace

// The work a maintenance sentence asks for. "oil", "pump" and "seal" are
// left out: in manuals they are nearly always the thing, not the work.
const VerbForms& verb_forms() {
  // The table is built on the first call and then shared; a static local is set up only once, even
  // when several threads call at the same time.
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
    // insert_or_assign, unlike emplace above, replaces a form the rules made. "servicing" is made
    // as the gerund of "service" but is kept as a noun, and "overhauls" is made as third person
    // but becomes a noun.
    for (const auto& [word, form] : extra) f.insert_or_assign(word, form);
    return f;
  }();
  return forms;
}

// The pointer is into the static table, so it stays valid for the whole run.
const VerbForm* verb_form(const Tokens& t, size_t i) {
  if (i >= t.size() || !t[i].word) return nullptr;
  const auto& forms = verb_forms();
  auto found = forms.find(t[i].key);
  if (found == forms.end()) return nullptr;
  // "top" is work only in "top up" / "top off".
  if (found->second.base == "top") {
    // "top" is returned only when a next token exists. This lets a caller read the word after it
    // without checking the bounds.
    if (i + 1 >= t.size() || (t[i + 1].key != "up" && t[i + 1].key != "off")) return nullptr;
  }
  // "The engine runs", "the charger checks": a machine doing its job. Only
  // the plurals of work are read ("oil changes", "daily checks").
  if (found->second.form == Form::third) {
    static const WordSet kWorkPlurals = {"checks",    "changes", "services",  "tests",
                                         "overhauls", "surveys", "treatments"};
    if (!kWorkPlurals.contains(t[i].key)) return nullptr;
    // "checks the oil" has a subject doing the checking, not a named piece of work.
    if (i + 1 < t.size() && contains(determiners(), t[i + 1].key)) return nullptr;  // "checks the"
  }
  // "before starting", "after cleaning": a moment, not the work.
  static const WordSet kMoment = {"before", "after", "when", "while", "until", "without", "by"};
  // Only the one token just before is checked. "after cleaning" is turned down, but "after
  // thoroughly cleaning" is not.
  if (i > 0 && kMoment.contains(t[i - 1].key)) return nullptr;
  return &found->second;
}

}  // namespace keelory::server::maintenance::intervals
