#include "search/text_units.h"

#include "core/text.h"
#include "docs/table_cells.h"

namespace keelory::server::search {
namespace {

bool is_upper_start(std::string_view s) {
  return !s.empty() && (is_upper(s[0]) || is_digit(s[0]) || s[0] == '"' || s[0] == '(' ||
                        static_cast<unsigned char>(s[0]) >= 0x80);
}

// A line that starts a unit of its own: a bullet or a numbered step.
bool starts_list_item(std::string_view line) {
  if (line.empty()) return false;
  if (line[0] == '-' || line[0] == '*' || line.starts_with("\xE2\x80\xA2") ||  // •
      line.starts_with("\xE2\x80\x93")) {                                      // –
    return line.size() > 1 && (line[1] == ' ' || static_cast<unsigned char>(line[0]) >= 0x80);
  }
  size_t i = 0;
  while (i < line.size() && i < 3 && is_digit(line[i])) ++i;
  return i > 0 && i + 1 < line.size() && (line[i] == '.' || line[i] == ')') && line[i + 1] == ' ';
}

bool ends_sentence(std::string_view line) {
  return !line.empty() && (line.back() == '.' || line.back() == '!' || line.back() == '?' ||
                           line.back() == ':' || line.back() == ';');
}

// A table row, or a short line without closing punctuation that the next
// line does not continue (it starts with a capital), reads as a heading or a
// label, not as the start of the next sentence.
bool stands_alone(std::string_view line, std::string_view next_line) {
  if (docs::is_table_row(line)) return true;
  return !ends_sentence(line) && count_words(line) <= 8 &&
         (next_line.empty() || is_upper_start(next_line) || starts_list_item(next_line));
}

}  // namespace

bool looks_like_heading(std::string_view unit) {
  unit = trim(unit);
  const int words = count_words(unit);
  if (words == 0 || words > 8 || ends_sentence(unit) || starts_list_item(unit) ||
      docs::is_table_row(unit) || !is_upper_start(unit)) {
    return false;
  }
  // Figures after the first word make a table row or a label ("Oil 6.5 L").
  const size_t first_space = unit.find(' ');
  if (first_space == std::string_view::npos) {
    return !is_digit(unit[0]);
  }
  for (char c : unit.substr(first_space)) {
    if (is_digit(c)) return false;
  }
  return true;
}

bool looks_like_title(std::string_view unit) {
  unit = trim(unit);
  const int words = count_words(unit);
  return words > 0 && words <= 10 && !ends_sentence(unit) && !starts_list_item(unit) &&
         !docs::is_table_row(unit) && is_upper_start(unit);
}

std::vector<std::string> split_text_units(std::string_view page_text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= page_text.size()) {
    size_t end = page_text.find('\n', pos);
    if (end == std::string_view::npos) end = page_text.size();
    lines.push_back(collapse_spaces(page_text.substr(pos, end - pos)));
    pos = end + 1;
  }

  std::vector<std::string> units;
  std::string paragraph;
  auto flush = [&] {
    // Retrieval reads "up to 25 m. Undersized cable ..." as one unit, as its
    // ranking was measured on.
    for (std::string_view sentence : split_sentences(paragraph, SmallLetterStop::abbreviation)) {
      units.emplace_back(sentence);
    }
    paragraph.clear();
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) {
      flush();
      continue;
    }
    if (starts_list_item(line)) flush();
    if (!paragraph.empty()) {
      if (paragraph.back() == '-' && paragraph.size() > 1 &&
          is_alpha(paragraph[paragraph.size() - 2]) && is_lower(line.front())) {
        paragraph.pop_back();  // "re-" + "place" across a line break
      } else {
        paragraph += ' ';
      }
    }
    paragraph += line;
    std::string_view next = i + 1 < lines.size() ? std::string_view(lines[i + 1]) : "";
    if (stands_alone(line, next)) flush();
  }
  flush();
  return units;
}

}  // namespace keelory::server::search
