#include "search/text_units.h"

#include <array>
#include <cctype>

namespace keelory::server::search {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (is_space(s.front()) || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (is_space(s.back()) || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool is_upper_start(std::string_view s) {
  return !s.empty() && (std::isupper(static_cast<unsigned char>(s[0])) != 0 ||
                        std::isdigit(static_cast<unsigned char>(s[0])) != 0 || s[0] == '"' ||
                        s[0] == '(' || static_cast<unsigned char>(s[0]) >= 0x80);
}

// A line that starts a unit of its own: a bullet or a numbered step.
bool starts_list_item(std::string_view line) {
  if (line.empty()) return false;
  if (line[0] == '-' || line[0] == '*' || line.starts_with("\xE2\x80\xA2") ||  // •
      line.starts_with("\xE2\x80\x93")) {                                      // –
    return line.size() > 1 && (line[1] == ' ' || static_cast<unsigned char>(line[0]) >= 0x80);
  }
  size_t i = 0;
  while (i < line.size() && i < 3 && std::isdigit(static_cast<unsigned char>(line[i])) != 0) ++i;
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
  if (line.find(" | ") != std::string_view::npos) return true;
  return !ends_sentence(line) && count_words(line) <= 8 &&
         (next_line.empty() || is_upper_start(next_line) || starts_list_item(next_line));
}

constexpr std::array<std::string_view, 18> kAbbreviations = {
    "e.g", "i.e", "approx", "fig", "no", "nos", "vol", "etc", "max",
    "min", "ref", "incl",   "mr",  "dr", "st",  "vs",  "cf",  "ca"};

bool is_abbreviation(std::string_view text_before_dot) {
  size_t start = text_before_dot.find_last_of(" (\n");
  std::string_view word =
      start == std::string_view::npos ? text_before_dot : text_before_dot.substr(start + 1);
  if (word.size() == 1) return true;  // initials, "a. b."
  std::string lower;
  for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto a : kAbbreviations) {
    if (lower == a) return true;
  }
  return false;
}

void split_sentences(std::string_view paragraph, std::vector<std::string>& out) {
  size_t start = 0;
  for (size_t i = 0; i < paragraph.size(); ++i) {
    char c = paragraph[i];
    if (c != '.' && c != '!' && c != '?') continue;
    size_t next = i + 1;
    while (next < paragraph.size() && (paragraph[next] == '"' || paragraph[next] == ')')) ++next;
    if (next >= paragraph.size() || paragraph[next] != ' ') continue;
    std::string_view rest = trim(paragraph.substr(next));
    if (!is_upper_start(rest)) continue;
    if (c == '.' && is_abbreviation(paragraph.substr(start, i - start))) continue;
    if (c == '.' && i > 0 && std::isdigit(static_cast<unsigned char>(paragraph[i - 1])) != 0 &&
        std::isdigit(static_cast<unsigned char>(rest.front())) != 0) {
      continue;  // "see section 4. 2" is rare; "4.2" has no space anyway
    }
    std::string_view sentence = trim(paragraph.substr(start, next - start));
    if (!sentence.empty()) out.emplace_back(sentence);
    start = next;
  }
  std::string_view last = trim(paragraph.substr(start));
  if (!last.empty()) out.emplace_back(last);
}

std::string collapse_spaces(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (is_space(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace

int count_words(std::string_view text) {
  int words = 0;
  bool in_word = false;
  for (char c : text) {
    bool space = is_space(c) || c == '\n';
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

bool looks_like_heading(std::string_view unit) {
  unit = trim(unit);
  const int words = count_words(unit);
  if (words == 0 || words > 8 || ends_sentence(unit) || starts_list_item(unit) ||
      unit.find(" | ") != std::string_view::npos || !is_upper_start(unit)) {
    return false;
  }
  // Figures after the first word make a table row or a label ("Oil 6.5 L").
  const size_t first_space = unit.find(' ');
  if (first_space == std::string_view::npos) {
    return std::isdigit(static_cast<unsigned char>(unit[0])) == 0;
  }
  for (char c : unit.substr(first_space)) {
    if (std::isdigit(static_cast<unsigned char>(c)) != 0) return false;
  }
  return true;
}

bool looks_like_title(std::string_view unit) {
  unit = trim(unit);
  const int words = count_words(unit);
  return words > 0 && words <= 10 && !ends_sentence(unit) && !starts_list_item(unit) &&
         unit.find(" | ") == std::string_view::npos && is_upper_start(unit);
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
    if (!paragraph.empty()) split_sentences(paragraph, units);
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
          std::isalpha(static_cast<unsigned char>(paragraph[paragraph.size() - 2])) != 0 &&
          std::islower(static_cast<unsigned char>(line.front())) != 0) {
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

std::vector<std::string> table_cells(std::string_view unit) {
  std::vector<std::string> cells;
  while (true) {
    const size_t bar = unit.find(" | ");
    cells.emplace_back(trim(unit.substr(0, bar)));
    if (bar == std::string_view::npos) return cells;
    unit.remove_prefix(bar + 3);
  }
}

}  // namespace keelory::server::search
