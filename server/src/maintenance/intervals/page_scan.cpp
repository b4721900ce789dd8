/*
 * Reads one page's units in order and carries two pieces of state between them. The latest
 * heading-like line is attached to every finding. The interval of a list heading such as "Every
 * 500 hours:" is applied to the entries after it, until a unit that is neither. Rows, sentences
 * and list entries are read by the shared Finder, and add drops repeats of the same task and
 * interval on the page.
 */
#include "maintenance/intervals/page_scan.h"

#include <algorithm>
#include <utility>

#include "maintenance/intervals/characters.h"
#include "maintenance/intervals/word_lists.h"

namespace keelory::server::maintenance::intervals {

namespace {

// A heading has at most 80 characters and 8 words, has letters, and has no closing punctuation. It
// has no ": " unless it starts with chapter, section or part. After any section number it starts
// with a capital or a digit: "3.2 Fuel filters" passes, "3.2 fuel filters" does not.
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
  // A line that is only a section number is no heading.
  if (number >= text.size()) return false;
  char first = text[number];
  return is_upper(first) || is_digit(first);
}

// A table's column heads set apart on lines of their own ("Task",
// "Interval (hours)") head columns, not a section: they never name the
// equipment.
bool column_names_only(std::string_view text) {
  static const WordSet kColumns = {
      "task",       "tasks",       "item",      "items",     "interval",  "intervals",  "hours",
      "hour",       "h",           "hrs",       "months",    "month",     "years",      "year",
      "calendar",   "notes",       "note",      "remarks",   "action",    "actions",    "component",
      "components", "description", "frequency", "period",    "operation", "operations", "work",
      "when",       "every",       "part",      "parts",     "and",       "or",         "time",
      "first",      "then",        "comments",  "procedure", "km"};
  bool any = false;
  std::string word;
  // The loop runs one past the end so that the last word is checked too. An empty text gives
  // false.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && is_alnum(text[i])) {
      word += to_lower(text[i]);
      continue;
    }
    if (word.empty()) continue;
    if (!kColumns.contains(word)) return false;
    any = true;
    word.clear();
  }
  return any;
}

}  // namespace

void PageScan::read(const Unit& unit) {
  // A row is read whole only if some cell names a time. If that finds nothing, each timed cell is
  // read as a sentence, still quoting the whole row text.
  if (unit.kind == UnitKind::row) {
    // Most rows of a manual's tables (specifications, troubleshooting) and
    // most of its sentences name no time: they are read once, here.
    std::vector<bool> timed;
    for (const auto& cell : unit.cells) timed.push_back(finder_.names_a_time(cell));
    if (std::find(timed.begin(), timed.end(), true) != timed.end()) {
      auto found = finder_.row(unit.cells, heading_);
      if (found.empty()) {
        for (size_t c = 0; c < unit.cells.size(); ++c) {
          if (timed[c]) add(finder_.sentence(unit.cells[c], heading_), unit.text);
        }
      } else {
        add(found, unit.text, true);
      }
    }
    // Any row ends a pending list.
    list_interval_.reset();
    return;
  }

  // A sentence with its own interval takes precedence over reading the text as a list heading.
  if (finder_.names_a_time(unit.text)) {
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
  }
  // While a list is pending, a unit it takes as an entry never becomes a heading. Any other unit
  // ends the list.
  if (list_interval_ && list_entry(unit)) return;
  list_interval_.reset();
  // Only standalone lines can become headings, and a heading stays until another one replaces it.
  if (unit.kind == UnitKind::line && heading_like(unit.line_text) &&
      !column_names_only(unit.line_text)) {
    heading_ = unit.line_text;
  }
}

// Requires that the whole text reads as an interval, and that it has a recurring phrase or ends
// with a colon. "Every 500 hours" and "500 hours:" pass, but "500 hours" alone does not.
std::optional<ServiceInterval> PageScan::list_heading(std::string_view text) {
  auto interval = finder_.interval_only(text);
  if (!interval) return std::nullopt;
  SentenceReader s(text, finder_.vocabulary());
  if (!s.find_phrases().empty() || ends_with_any(text, ":")) return interval;
  return std::nullopt;
}

bool PageScan::list_entry(const Unit& unit) {
  auto tasks = finder_.imperative_tasks(unit.text, "");
  // Entries of more than 10 words still count when they are list items or standalone lines.
  bool short_entry = unit.list_item || unit.kind == UnitKind::line || count_words(unit.text) <= 10;
  if (!tasks.empty() && short_entry) {
    std::vector<Found> found;
    for (auto& task : tasks) found.push_back(Found{std::move(task), *list_interval_});
    add(found, unit.text);
    return true;
  }
  // As a fallback, a list item of at most 6 words that names a component, such as "Impeller",
  // becomes the task itself. Trailing punctuation is stripped and the text is capitalised.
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
void PageScan::add(const std::vector<Found>& found, const std::string& sentence, bool table_row) {
  for (const auto& f : found) {
    std::string task = collapse_spaces(f.task);
    while (ends_with_any(task, ".,;:")) task.pop_back();
    if (task.empty()) continue;
    // The key is the lowercased task plus each interval part, so the same task at a different
    // interval is kept separately. The first finding added wins, with its heading and sentence.
    std::string key = to_lower(task) + "|" + std::to_string(f.interval.hours) + "|" +
                      std::to_string(f.interval.days) + "|" + std::to_string(f.interval.months);
    if (!seen_.insert(key).second) continue;
    // The heading attached is the one current when the unit is read.
    out_.push_back(IntervalFinding{task, sentence, f.interval, heading_, page_, table_row});
  }
}

}  // namespace keelory::server::maintenance::intervals
