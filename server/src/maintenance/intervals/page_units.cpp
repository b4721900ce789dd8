/*
 * Groups a page's lines into units. Table rows pass through as row units. Short lines that stand
 * alone become line units, keeping both the marker-stripped body and the full text. Other text
 * lines are joined into paragraphs, with hyphenated words mended, and split into sentences at each
 * blank, skipped or row line, list marker, or standalone line.
 */
#include "maintenance/intervals/page_units.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "maintenance/intervals/characters.h"
#include "maintenance/intervals/word_lists.h"

namespace keelory::server::maintenance::intervals {

namespace {

// Takes the lowercased text after the last space, or the whole text when it has no space.
std::string last_word(std::string_view text) {
  size_t space = text.find_last_of(' ');
  return to_lower(space == std::string_view::npos ? text : text.substr(space + 1));
}

// Whether a line begins something new rather than continuing a sentence:
// a capital, a list marker, a section number, a table row, a gap.
bool starts_unit(const Line* line) {
  // The end of the page (null), any non-text line and a list item all count as a new start. Text
  // lines are never empty, since read_line marks empty lines blank, so text[0] exists.
  if (line == nullptr || line->kind != LineKind::text || line->list_item) return true;
  char first = line->text[0];
  // A byte of 0x80 or above begins a non-ASCII character and counts as a start.
  if (is_upper(first) || static_cast<unsigned char>(first) >= 0x80 || first == '(' ||
      first == '"') {
    return true;
  }
  size_t number = section_number_length(line->text);
  // "3.2 Fuel" starts a unit, but "3.2 fuel" does not.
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
  // A line ending in a word such as "the" or "should" reads as unfinished: "Replace the" never
  // stands alone.
  if (contains(continuing_words(), last_word(line.text))) return false;
  return starts_unit(next);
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
    // A break is kept as a compound when the left part has at least 3 letters and the right part
    // at least 4 and is no suffix. "raw-" + "water" keeps the hyphen, "inspec-" + "tion" gives
    // "inspection", and "re-" + "place" gives "replace" because the left part is too short.
    bool compound = left >= 3 && right >= 4 && !suffix;
    if (!compound) paragraph.pop_back();
    paragraph += line;
    return;
  }
  // Any other join puts a single space between the lines.
  paragraph += ' ';
  paragraph += line;
}

}  // namespace

std::vector<Unit> split_units(const std::vector<Line>& lines) {
  std::vector<Unit> units;
  std::string paragraph;
  bool paragraph_item = false;
  bool paragraph_complete = true;
  // Only the first sentence of a paragraph inherits its list-item mark. The next paragraph starts
  // as complete.
  auto flush = [&] {
    bool first = true;
    for (std::string_view sentence : split_sentences(paragraph)) {
      units.push_back(
          Unit{UnitKind::sentence, std::string(sentence), {}, first && paragraph_item, ""});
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
    // Skipped lines are passed over but blank ones are not, so a blank line after this one counts
    // as a new start.
    for (size_t j = i + 1; j < lines.size(); ++j) {
      if (lines[j].kind != LineKind::skip) {
        next = &lines[j];
        break;
      }
    }
    // A list item always begins a new paragraph.
    if (line.list_item) flush();
    bool alone = stands_alone(line, next);
    // A standalone line becomes its own unit only when no unfinished paragraph is open. Otherwise
    // it is appended as that paragraph's end and flushed below.
    if (alone && (paragraph.empty() || paragraph_complete)) {
      bool item = line.list_item;
      flush();
      units.push_back(Unit{UnitKind::line, line.body, {}, item, line.text});
      continue;
    }
    if (line.list_item) paragraph_item = true;
    append_line(paragraph, line.body);
    // A paragraph is complete when its last line ends with ".", "!", "?" or ":".
    paragraph_complete = ends_with_any(line.body, ".!?:");
    // A line ending in a colon and followed by a new start ends the paragraph, so "Every 500
    // hours:" stays apart from the list below it.
    if (alone || (ends_with_any(line.body, ":") && starts_unit(next))) flush();
  }
  // Flushes the last paragraph of the page.
  flush();
  return units;
}

}  // namespace keelory::server::maintenance::intervals
