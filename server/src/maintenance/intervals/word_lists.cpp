#include "maintenance/intervals/word_lists.h"

namespace keelory::server::maintenance::intervals {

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

}  // namespace keelory::server::maintenance::intervals
