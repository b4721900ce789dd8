#include "maintenance/invoices/ocr_specks.h"

#include <array>
#include <optional>
#include <set>
#include <string_view>

#include "maintenance/invoices/invoice_text.h"

namespace keelory::server::maintenance::invoices {

namespace {

// Marks OCR makes of specks and ruled lines: quotes, dashes, bars, bullets.
std::optional<size_t> speck_at(std::string_view text, size_t pos) {
  static constexpr std::string_view ascii = "_~=|*`^\"',;!-.:";
  if (pos < text.size() && ascii.find(text[pos]) != std::string_view::npos) return 1;
  static constexpr std::array<std::string_view, 11> wide = {"\u00B0", "\u00BB", "\u00AB", "\u00A9",
                                                            "\u2022", "\u2013", "\u2014", "\u2018",
                                                            "\u2019", "\u201C", "\u201D"};
  for (std::string_view mark : wide) {
    if (text.substr(pos, mark.size()) == mark) return mark.size();
  }
  return std::nullopt;
}

// A word of one or two small letters that is not a word invoices use: what
// OCR makes of a speck beside the text ("oe", "ee").
bool fragment(const std::string& word) {
  static const std::set<std::string> short_words = {
      "a",  "an", "of", "to", "in", "on", "at", "by", "x",  "or", "mm", "cm",
      "kg", "hp", "ft", "ah", "kw", "no", "up", "re", "is", "as", "l",  "v",
      "w",  "be", "it", "we", "if", "so", "do", "us", "my", "am", "pm"};
  return !word.empty() && word.size() <= 2 &&
         std::all_of(word.begin(), word.end(), [](char c) { return is_lower(c); }) &&
         short_words.count(word) == 0;
}

// A minus sign or currency sign that opens an amount ("-£5.00"), not a speck.
bool opens_amount(std::string_view text) {
  if (text.size() < 2 || text[0] != '-') return false;
  const std::string_view rest = text.substr(1);
  return is_digit(rest[0]) || rest[0] == '$' || rest.starts_with("\u00A3") ||
         rest.starts_with("\u20AC");
}

}  // namespace

// Specks OCR reads around a line ("_ Falmouth Boat Electrics Ltd ~",
// "\u201CInvoice No: FBE-7731..", "replaced. - ee"): dropped from both ends. A
// full stop or colon closing a word is kept, and so is a closing bracket or
// percent sign.
std::string strip_specks(std::string text) {
  while (true) {
    text = std::string(trim(text));
    if (text.empty()) return text;
    if (std::optional<size_t> n = speck_at(text, 0); n && !opens_amount(text)) {
      text.erase(0, *n);
      continue;
    }
    bool stripped = false;
    for (size_t n = 1; n <= 3 && n <= text.size() && !stripped; ++n) {
      const size_t pos = text.size() - n;
      std::optional<size_t> len = speck_at(text, pos);
      if (!len || *len != n) continue;
      const bool closes_word =
          (text[pos] == '.' || text[pos] == ':') && pos > 0 &&
          (is_alpha(text[pos - 1]) || text[pos - 1] == ')' || text[pos - 1] == '%');
      if (!closes_word) {
        text.erase(pos);
        stripped = true;
      }
    }
    if (stripped) continue;
    const size_t last_space = text.find_last_of(' ');
    if (last_space != std::string::npos && fragment(text.substr(last_space + 1))) {
      const std::string before(trim(std::string_view(text).substr(0, last_space)));
      if (!before.empty() && !is_alpha(before.back()) && !is_digit(before.back())) {
        text = before;
        continue;
      }
    }
    return text;
  }
}

// Whether OCR has left marks inside the text that no typed line has: curly
// quotes, bars, bullets, or fragments such as "oe" between words.
bool has_ocr_specks(const std::string& text) {
  static const std::array<std::string_view, 12> marks = {"_",      "|",      "~",      "=",
                                                         "\u00A9", "\u00BB", "\u00AB", "\u2022",
                                                         "\u2014", "\u2018", "\u201C", "\u201D"};
  for (std::string_view mark : marks) {
    if (text.find(mark) != std::string::npos) return true;
  }
  for (const std::string& word : words_of(text)) {
    if (fragment(word)) return true;
  }
  return false;
}

}  // namespace keelory::server::maintenance::invoices
