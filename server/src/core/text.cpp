/*
 * Implements the byte-level ASCII text helpers and a sentence splitter. split_sentences scans for
 * '.', '!' or '?' and steps over closing quotes and brackets. It then needs one space and a byte
 * that can open a sentence. For a full stop it also asks ends_in_abbreviation about at most 24
 * bytes before the dot, and checks the figure rule. The sentences are trimmed views into the
 * paragraph, so they are valid only while its storage lives.
 */
#include "core/text.h"

#include <algorithm>
#include <array>

namespace keelory::server {
namespace {

// Words after which a full stop does not end a sentence, in lower case and
// without their own last dot.
constexpr std::array<std::string_view, 24> kAbbreviations = {
    "e.g", "i.e", "approx", "fig", "no",   "nos", "vol", "etc", "max", "min", "ref",  "incl",
    "cf",  "vs",  "ca",     "sec", "sect", "pp",  "p",   "st",  "dr",  "mr",  "resp", "para"};

// `before_dot` is the text of the sentence so far, up to the full stop.
bool ends_in_abbreviation(std::string_view before_dot, SmallLetterStop small_letter) {
  // The word starts after the last white space or '(', so "see (Fig" yields "Fig", which matches
  // "fig".
  const size_t space = before_dot.find_last_of(" (\t\r\n\f\v");
  const std::string_view word =
      space == std::string_view::npos ? before_dot : before_dot.substr(space + 1);
  // A lone capital is always an initial ("J" in "J. Smith"). A lone small letter such as "h"
  // counts only in abbreviation mode.
  if (word.size() == 1 && (is_upper(word[0]) || small_letter == SmallLetterStop::abbreviation)) {
    return true;
  }
  return std::find_if(kAbbreviations.begin(), kAbbreviations.end(), [&](std::string_view a) {
           return equals_ignore_case(word, a);
         }) != kAbbreviations.end();
}

// Bytes from 0x80 up are accepted so that a sentence may begin with a UTF-8 letter such as "Ü".
bool can_start_sentence(char c) {
  return is_upper(c) || is_digit(c) || c == '"' || c == '(' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

// Fills the lead byte's free bits with the high bits and each continuation byte with six more. For
// example, U+00D6 gives 0xC0|(0xD6>>6) = 0xC3, then 0x80|(0xD6&0x3F) = 0x96.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  lower_in_place(out);
  return out;
}

void lower_in_place(std::string& text) {
  for (char& c : text) c = to_lower(c);
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return to_lower(x) == to_lower(y);
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string collapse_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  // The text is trimmed first, so a gap only ever produces one space, placed before the next
  // non-space byte.
  for (char c : trim(text)) {
    if (is_space(c)) {
      gap = true;
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

int count_words(std::string_view text) {
  int words = 0;
  bool in_word = false;
  for (char c : text) {
    // A word is counted at each step from white space, or from the start, into a non-space byte.
    if (!is_space(c) && !in_word) ++words;
    in_word = !is_space(c);
  }
  return words;
}

std::vector<std::string_view> split_sentences(std::string_view paragraph,
                                              SmallLetterStop small_letter) {
  std::vector<std::string_view> sentences;
  size_t start = 0;
  for (size_t i = 0; i < paragraph.size(); ++i) {
    const char c = paragraph[i];
    if (c != '.' && c != '!' && c != '?') continue;
    size_t next = i + 1;
    while (next < paragraph.size() && (paragraph[next] == '"' || paragraph[next] == ')')) ++next;
    // Only a plain space directly after the stop can end a sentence, so "end.\nNext" stays one
    // sentence.
    if (next >= paragraph.size() || paragraph[next] != ' ') continue;
    // After that first space, more white space may come before the next sentence's first byte.
    const std::string_view rest = trim(paragraph.substr(next));
    if (rest.empty() || !can_start_sentence(rest.front())) continue;
    if (c == '.') {
      // Only the word before the dot matters; a bounded look back keeps a long
      // run of initials from being read again at every dot.
      const size_t from = std::max(start, i > 24 ? i - 24 : 0);
      if (ends_in_abbreviation(paragraph.substr(from, i - from), small_letter)) continue;
      // A figure, a dot, a space and then a figure, as in "section 4. 2", is read as numbering.
      if (i > 0 && is_digit(paragraph[i - 1]) && is_digit(rest.front())) continue;
    }
    // The sentence runs up to `next`, so it keeps its closing quote or bracket.
    const std::string_view sentence = trim(paragraph.substr(start, next - start));
    if (!sentence.empty()) sentences.push_back(sentence);
    start = next;
  }
  // Text after the last accepted stop becomes the final sentence, even with no stop of its own.
  const std::string_view last = trim(paragraph.substr(start));
  if (!last.empty()) sentences.push_back(last);
  return sentences;
}

}  // namespace keelory::server
