#pragma once

#include <string>
#include <string_view>
#include <vector>

// The small text rules every module shares. All of them work on bytes and
// know ASCII only: a byte of a UTF-8 sequence (0x80 and above) is never a
// letter, a digit or white space here, and is never changed, so UTF-8 text
// passes through whole. None of them depend on the C locale.
namespace keelory::server {

// The white space of extracted text and of typed input.
inline constexpr std::string_view kWhiteSpace = " \t\r\n\f\v";

constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_alpha(char c) { return is_upper(c) || is_lower(c); }
constexpr bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

constexpr char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// "Oil Filter" -> "oil filter"; other bytes as they are.
std::string to_lower(std::string_view text);
// Appends the code point `c` to `out` as UTF-8 (the caller passes a character:
// no surrogate, nothing beyond U+10FFFF).
void append_utf8(std::string& out, char32_t c);
void lower_in_place(std::string& text);

// Whether `a` and `b` are the same text but for the case of ASCII letters.
bool equals_ignore_case(std::string_view a, std::string_view b);

// `text` without white space (kWhiteSpace) at either end.
std::string_view trim(std::string_view text);

// Each run of white space as one space, none at either end:
// "  Oil \t filter\n" -> "Oil filter".
std::string collapse_spaces(std::string_view text);

// The number of words, a word being a run of bytes that are not white space.
int count_words(std::string_view text);

// How a full stop after a single small letter reads: as the end of a
// sentence, since such a letter is mostly a unit ("every 250 h. Replace"), or
// as an abbreviation like an initial.
enum class SmallLetterStop { ends_sentence, abbreviation };

// The sentences of one paragraph, trimmed, in order, none empty; views into
// `paragraph`. A sentence ends at '.', '!' or '?' (and any closing '"' or
// ')') followed by a space and then by what can start a sentence: a capital,
// a digit, '"', '(' or a non-ASCII byte. A full stop does not end one after a
// common abbreviation ("e.g.", "approx.", "Fig.", "No.", "p.", ...), after a
// single capital (initials, "J. Smith"), after a single small letter when
// `small_letter` says so, nor between figures ("section 4. 2").
std::vector<std::string_view> split_sentences(
    std::string_view paragraph, SmallLetterStop small_letter = SmallLetterStop::ends_sentence);

}  // namespace keelory::server
