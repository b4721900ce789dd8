#include "maintenance/invoice_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <regex>
#include <set>
#include <string_view>

namespace keelory::server::maintenance {
namespace {

// ---------------------------------------------------------------------------
// Text helpers

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool has_digit(std::string_view text) { return std::any_of(text.begin(), text.end(), is_digit); }

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (is_space(c) || c == '\n') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Collapses runs of white space to one space.
std::string squeeze(std::string_view text) {
  std::string out;
  for (const std::string& word : words_of(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// Whether the lower-cased text contains one of the words: a cheap test that
// spares a regular expression on the lines that cannot match it.
bool mentions(std::string_view lowered, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) {
    return lowered.find(word) != std::string_view::npos;
  });
}

constexpr auto kIcase = std::regex::ECMAScript | std::regex::icase;

bool search(const std::string& text, const std::regex& re) { return std::regex_search(text, re); }

// ---------------------------------------------------------------------------
// Amounts

struct Money {
  double value = 0;
  size_t begin = 0;  // where the token starts in the text, currency included
  size_t end = 0;
};

// Reads "1,234.50", "1.234,50", "1234.5" or "89,00" as a number. A separator
// followed by exactly three digits groups thousands; otherwise the last
// separator is the decimal point.
std::optional<double> parse_number(std::string_view digits) {
  size_t last_sep = digits.find_last_of(".,");
  std::string whole;
  std::string fraction;
  if (last_sep != std::string_view::npos && digits.size() - last_sep - 1 != 3) {
    whole = std::string(digits.substr(0, last_sep));
    fraction = std::string(digits.substr(last_sep + 1));
  } else {
    whole = std::string(digits);
  }
  std::string plain;
  for (char c : whole) {
    if (is_digit(c)) plain += c;
  }
  if (plain.empty()) return std::nullopt;
  if (!fraction.empty()) plain += "." + fraction;
  // from_chars, unlike stod, does not follow the process locale's decimal point.
  double value = 0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (error != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
  return value;
}

bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

// The length of the currency mark at `pos` (£, €, $, GBP, EUR, USD), or 0.
size_t currency_at(std::string_view text, size_t pos) {
  for (std::string_view sign : {"\u00A3", "\u20AC", "$"}) {
    if (text.substr(pos, sign.size()) == sign) return sign.size();
  }
  if (pos + 3 <= text.size() && (pos == 0 || !is_alpha(text[pos - 1])) &&
      (pos + 3 == text.size() || !is_alpha(text[pos + 3]))) {
    const std::string code = lower(text.substr(pos, 3));
    if (code == "gbp" || code == "eur" || code == "usd") return 3;
  }
  return 0;
}

// The length of a currency mark that ends just before `end`, or 0.
size_t currency_before(std::string_view text, size_t end) {
  for (size_t n = 1; n <= 3 && n <= end; ++n) {
    if (currency_at(text, end - n) == n) return n;
  }
  return 0;
}

// Whether figures read as an amount: 1234, 1234.5, 1,234.50, 1.234,50, 89,00;
// not a date or a version such as 03.04.2026 or 1.2.3.
bool amount_shape(std::string_view figures) {
  std::vector<std::string_view> groups;
  size_t start = 0;
  for (size_t i = 0; i <= figures.size(); ++i) {
    if (i == figures.size() || figures[i] == '.' || figures[i] == ',') {
      groups.push_back(figures.substr(start, i - start));
      start = i + 1;
    }
  }
  if (groups.size() == 1) return true;
  const bool fraction = groups.back().size() <= 2;
  if (!fraction && groups.back().size() != 3) return false;
  const size_t thousands = groups.size() - 1 - (fraction ? 1 : 0);
  if (thousands == 0) return true;
  if (groups[0].size() > 3) return false;
  for (size_t g = 1; g <= thousands; ++g) {
    if (groups[g].size() != 3) return false;
  }
  return true;
}

// Money in running text: a number with a currency mark (£, €, $, GBP, EUR,
// USD) or with exactly two decimals. Percentages, part numbers such as
// 1210-0001, dates and measurements such as 15W-40 or 2.5 L are not money.
// Scanned by hand: it runs on every line of every page read.
std::vector<Money> find_money(const std::string& text) {
  std::vector<Money> found;
  size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    // The figures: digits, with single separators between digits.
    size_t j = i;
    while (j < text.size() &&
           (is_digit(text[j]) ||
            ((text[j] == '.' || text[j] == ',') && j + 1 < text.size() && is_digit(text[j + 1])))) {
      ++j;
    }
    const std::string_view figures = std::string_view(text).substr(i, j - i);
    const size_t figures_begin = i;
    i = j;

    // What stands before: a minus sign and a currency mark, either order,
    // each perhaps a space away.
    size_t begin = figures_begin;
    bool minus = false;
    bool currency = false;
    bool marked_before = false;  // a sign or mark right against the figures
    auto take_minus = [&] {
      if (begin > 0 && text[begin - 1] == '-' && (begin == 1 || !is_alnum(text[begin - 2]))) {
        minus = true;
        marked_before = marked_before || begin == figures_begin;
        --begin;
      }
    };
    take_minus();
    for (size_t gap = 0; gap <= 1 && !currency; ++gap) {
      if (gap == 1 && (begin == 0 || text[begin - 1] != ' ')) break;
      if (const size_t n = currency_before(text, begin - gap); n > 0) {
        marked_before = marked_before || (gap == 0 && begin == figures_begin);
        currency = true;
        begin -= gap + n;
      }
    }
    if (currency && !minus) take_minus();
    if (figures_begin > 0 && !marked_before) {
      const char before = text[figures_begin - 1];
      if (is_alnum(before) || before == '.' || before == ',' || before == '/' || before == '-') {
        continue;
      }
    }

    // What stands after: a currency mark, perhaps a space away.
    size_t end = j;
    bool marked_after = false;
    for (size_t gap = 0; gap <= 1 && !marked_after; ++gap) {
      if (gap == 1 && (j >= text.size() || text[j] != ' ')) break;
      if (const size_t n = currency_at(text, j + gap); n > 0 && text[j + gap] != '$') {
        marked_after = true;
        end = j + gap + n;
      }
    }
    if (j < text.size() && !(marked_after && end == j + currency_at(text, j))) {
      const char after = text[j];
      if (is_alpha(after) || after == '%' || after == '/' || after == '-' || after == ':') continue;
      if (after == ' ' && j + 1 < text.size() && text[j + 1] == '%') continue;
    }
    currency = currency || marked_after;

    if (!amount_shape(figures)) continue;
    const size_t sep = figures.find_last_of(".,");
    const bool two_decimals = sep != std::string_view::npos && figures.size() - sep - 1 == 2;
    if (!currency && !two_decimals) continue;
    std::optional<double> value = parse_number(figures);
    if (!value) continue;
    found.push_back(Money{minus ? -*value : *value, begin, end});
  }
  return found;
}

// The whole cell is one amount, "£1,234.50" or "1.234,50 €".
std::optional<double> money_only(const std::string& cell) {
  std::vector<Money> money = find_money(cell);
  if (money.size() != 1) return std::nullopt;
  if (trim(cell.substr(0, money[0].begin)).empty() && trim(cell.substr(money[0].end)).empty()) {
    return money[0].value;
  }
  return std::nullopt;
}

// A bare count or quantity: "1", "3.5", "58213".
bool number_only(const std::string& cell) {
  const size_t sep = cell.find_first_of(".,");
  auto digits = [](std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), is_digit);
  };
  if (sep == std::string::npos) return digits(cell);
  return digits(std::string_view(cell).substr(0, sep)) &&
         digits(std::string_view(cell).substr(sep + 1));
}

// ---------------------------------------------------------------------------
// Dates

struct FoundDate {
  std::string iso;
  size_t begin = 0;
  size_t end = 0;
};

int month_number(std::string_view name) {
  static const std::array<const char*, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                     "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string key = lower(name.substr(0, 3));
  for (size_t i = 0; i < months.size(); ++i) {
    if (key == months[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

std::optional<std::string> iso_date(int year, int month, int day) {
  if (year < 100) year += 2000;
  if (year < 1980 || year > 2100 || month < 1 || month > 12 || day < 1) return std::nullopt;
  static const std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = days[static_cast<size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
  if (day > last) return std::nullopt;
  char out[40];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", year, month, day);
  return std::string(out);
}

// Whether a date found at [begin, end) stands on its own rather than being
// part of a longer number such as a part number or a phone number.
bool stands_alone(const std::string& text, size_t begin, size_t end) {
  auto separator = [](char c) { return c == '/' || c == '.' || c == '-'; };
  if (begin > 0) {
    const char before = text[begin - 1];
    if (is_digit(before) || is_alpha(before)) return false;
    if (separator(before) && begin > 1 && is_digit(text[begin - 2])) return false;
  }
  if (end < text.size()) {
    const char after = text[end];
    if (is_digit(after)) return false;
    if (separator(after) && end + 1 < text.size() && is_digit(text[end + 1])) return false;
  }
  return true;
}

// Every date in the text, in the forms invoices write them. Numbers are read
// day first (03/04/2026 is 3 April); month first only when day first is
// impossible (04/15/2026).
std::vector<FoundDate> find_dates(const std::string& text) {
  static const std::string month =
      "(jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|"
      "sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)";
  static const std::regex iso(R"((\d{4})([-/.])(\d{1,2})\2(\d{1,2}))");
  static const std::regex numeric(R"((\d{1,2})([/.\-])(\d{1,2})\2(\d{4}|\d{2}))");
  static const std::regex day_month(
      R"((\d{1,2})(?:st|nd|rd|th)?(?:\s+of)?[\s\-]+)" + month + R"(\.?,?[\s\-]+(\d{4}|'?\d{2}))",
      kIcase);
  static const std::regex month_day(month + R"(\.?\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+(\d{4}))",
                                    kIcase);
  std::vector<FoundDate> found;
  if (!has_digit(text)) return found;
  auto each = [&](const std::regex& re, auto&& read) {
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it) {
      const std::smatch& m = *it;
      const size_t begin = static_cast<size_t>(m.position(0));
      const size_t end = begin + static_cast<size_t>(m.length(0));
      if (!stands_alone(text, begin, end)) continue;
      const bool overlaps = std::any_of(found.begin(), found.end(), [&](const FoundDate& other) {
        return begin < other.end && other.begin < end;
      });
      if (overlaps) continue;
      if (std::optional<std::string> date = read(m)) found.push_back(FoundDate{*date, begin, end});
    }
  };
  if (text.find_first_of("/.-") != std::string::npos) {
    each(iso, [](const std::smatch& m) {
      return iso_date(std::stoi(m[1].str()), std::stoi(m[3].str()), std::stoi(m[4].str()));
    });
    each(numeric, [](const std::smatch& m) {
      const int first = std::stoi(m[1].str());
      const int second = std::stoi(m[3].str());
      const int year = std::stoi(m[4].str());
      std::optional<std::string> day_first = iso_date(year, second, first);
      return day_first ? day_first : iso_date(year, first, second);
    });
  }
  if (!mentions(lower(text), {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct",
                              "nov", "dec"})) {
    std::sort(found.begin(), found.end(),
              [](const FoundDate& a, const FoundDate& b) { return a.begin < b.begin; });
    return found;
  }
  each(day_month, [](const std::smatch& m) {
    std::string year = m[3].str();
    if (!year.empty() && year[0] == '\'') year.erase(0, 1);
    return iso_date(std::stoi(year), month_number(m[2].str()), std::stoi(m[1].str()));
  });
  each(month_day, [](const std::smatch& m) {
    return iso_date(std::stoi(m[3].str()), month_number(m[1].str()), std::stoi(m[2].str()));
  });
  std::sort(found.begin(), found.end(),
            [](const FoundDate& a, const FoundDate& b) { return a.begin < b.begin; });
  return found;
}

// ---------------------------------------------------------------------------
// Rows
//
// The extracted text is cut into rows of cells. DOCX tables arrive as cells
// joined by " | ", tabbed text and plain-text receipts keep columns apart by
// tabs or runs of spaces. Poppler's reading order, however, gives a table
// column by column: the descriptions, then (after a blank line) the
// quantities, then the prices; a label and its amount can also land on two
// lines. The rows are put back together by matching each run of bare values
// with the run of text lines it stands beside.

struct Row {
  std::vector<std::string> cells;
  int page = 0;
  bool blank_before = false;  // a blank line (or a new page) separates it from the row above
  bool ocr = false;           // recognised from a page image

  std::string text() const {
    std::string out;
    for (const std::string& cell : cells) {
      if (!out.empty()) out += ' ';
      out += cell;
    }
    return out;
  }
};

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
  return !word.empty() && word.size() <= 2 && std::all_of(word.begin(), word.end(), [](char c) {
    return std::islower(static_cast<unsigned char>(c)) != 0;
  }) && short_words.count(word) == 0;
}

// A minus sign or currency sign that opens an amount ("-£5.00"), not a speck.
bool opens_amount(std::string_view text) {
  if (text.size() < 2 || text[0] != '-') return false;
  const std::string_view rest = text.substr(1);
  return is_digit(rest[0]) || rest[0] == '$' || rest.starts_with("\u00A3") ||
         rest.starts_with("\u20AC");
}

// Specks OCR reads around a line ("_ Falmouth Boat Electrics Ltd ~",
// "\u201CInvoice No: FBE-7731..", "replaced. - ee"): dropped from both ends. A
// full stop or colon closing a word is kept, and so is a closing bracket or
// percent sign.
std::string strip_specks(std::string text) {
  while (true) {
    text = trim(text);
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
      const std::string before = trim(text.substr(0, last_space));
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

std::vector<std::string> split_cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  auto flush = [&] {
    std::string trimmed = trim(cell);
    if (!trimmed.empty()) cells.push_back(squeeze(trimmed));
    cell.clear();
  };
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      flush();
    } else if (c == '|' && i > 0 && line[i - 1] == ' ' && i + 1 < line.size() &&
               line[i + 1] == ' ') {
      flush();
    } else if (c == ' ' && i + 1 < line.size() && line[i + 1] == ' ' && !trim(cell).empty()) {
      while (i + 1 < line.size() && line[i + 1] == ' ') ++i;
      flush();
    } else {
      cell += c;
    }
  }
  flush();
  return cells;
}

bool is_value_row(const Row& row) {
  return row.cells.size() == 1 && (money_only(row.cells[0]) || number_only(row.cells[0]));
}

bool row_has_money(const Row& row) {
  return std::any_of(row.cells.begin(), row.cells.end(),
                     [](const std::string& cell) { return !find_money(cell).empty(); });
}

// Words that name a table's columns, and words that only qualify them.
bool column_word(const std::string& word) {
  static const std::set<std::string> words = {
      "description", "desc",    "item", "items",  "details",  "particulars", "part",
      "parts",       "product", "qty",  "qté",    "quantity", "unit",        "units",
      "price",       "prices",  "rate", "amount", "cost",     "each",        "hours",
      "hrs",         "code",    "sku",  "line",   "ref",      "no",          "no."};
  return words.count(lower(word)) > 0;
}

bool qualifier_word(const std::string& word) {
  static const std::set<std::string> words = {"total", "net",  "vat",  "tax", "%",   "(£)", "(€)",
                                              "($)",   "£",    "€",    "$",   "gbp", "eur", "usd",
                                              "vat%",  "excl", "incl", "ex",  "inc", "/"};
  return words.count(lower(word)) > 0;
}

// A row of column headings: "Description | Qty | Unit price | Amount". A
// totals label such as "Total", "Net" or "Total GBP" is not one.
bool is_header_row(const Row& row) {
  std::vector<std::string> words = words_of(row.text());
  if (words.empty() || words.size() > 10) return false;
  int columns = 0;
  for (const std::string& word : words) {
    if (column_word(word)) {
      ++columns;
    } else if (!qualifier_word(word)) {
      return false;
    }
  }
  static const std::regex totals(R"(\btotal\b)", kIcase);
  return columns >= (search(row.text(), totals) ? 2 : 1);
}

// A line of text that may stand for a table row whose values were printed
// apart from it.
bool is_open_row(const Row& row) {
  if (row.cells.empty() || is_value_row(row) || row_has_money(row) || is_header_row(row)) {
    return false;
  }
  const std::string text = row.text();
  return !text.empty() && text.back() != '.';
}

std::vector<Row> rebuild_rows(std::vector<Row> lines) {
  std::vector<Row> out;
  size_t i = 0;
  while (i < lines.size()) {
    if (!is_value_row(lines[i])) {
      out.push_back(std::move(lines[i]));
      ++i;
      continue;
    }
    // Runs of bare values; a blank line starts a new run (the next column,
    // or more rows of the same column).
    std::vector<std::vector<size_t>> runs;
    size_t j = i;
    while (j < lines.size() && is_value_row(lines[j]) && lines[j].page == lines[i].page) {
      if (j == i || lines[j].blank_before) runs.emplace_back();
      runs.back().push_back(j);
      ++j;
    }

    // The text rows the values stand beside: the nearest open rows above,
    // after any column heading printed just above the values.
    size_t k = out.size();
    bool adjacent = !lines[i].blank_before;
    while (k > 0 && out[k - 1].page == lines[i].page && is_header_row(out[k - 1])) {
      adjacent = false;
      --k;
    }
    std::vector<size_t> open;  // indices into `out`, nearest first
    size_t open_in_block = 0;  // of those, how many before the first blank line
    bool block_ended = !adjacent;
    while (k > 0 && out[k - 1].page == lines[i].page && is_open_row(out[k - 1])) {
      open.push_back(k - 1);
      if (!block_ended) ++open_in_block;
      if (out[k - 1].blank_before) block_ended = true;
      --k;
    }
    std::reverse(open.begin(), open.end());

    const size_t first = runs[0].size();
    size_t all = 0;
    for (const auto& run : runs) all += run.size();
    size_t used_runs = 0;
    auto as_columns = [&](size_t rows) {
      const size_t from = open.size() - rows;
      for (const auto& run : runs) {
        if (run.size() != rows) break;
        for (size_t r = 0; r < rows; ++r) {
          out[open[from + r]].cells.push_back(lines[run[r]].cells[0]);
        }
        ++used_runs;
      }
    };
    if (first == 1 && adjacent && open_in_block >= 1) {
      // "Net" with "£325.00" on the next line.
      out[open.back()].cells.push_back(lines[i].cells[0]);
      used_runs = 1;
    } else if (first > 1 && open_in_block == first) {
      as_columns(first);
    } else if (open.size() == first) {
      as_columns(first);
    } else if (runs.size() > 1 && open.size() == all) {
      // One column broken over blank lines.
      size_t r = 0;
      for (const auto& run : runs) {
        for (size_t index : run) out[open[r++]].cells.push_back(lines[index].cells[0]);
      }
      used_runs = runs.size();
    }
    // Values that could not be placed stay rows of their own.
    const size_t placed_until = used_runs == runs.size() ? j : runs[used_runs].front();
    if (used_runs == 0) {
      out.push_back(std::move(lines[i]));
      ++i;
    } else {
      i = placed_until;
    }
  }
  return out;
}

// A label that waits for its value: "Invoice No:", "Due date:".
bool is_label_row(const Row& row) {
  return row.cells.size() == 1 && row.cells[0].size() > 1 && row.cells[0].back() == ':' &&
         words_of(row.cells[0]).size() <= 4;
}

// Poppler gives a block of labels ("Invoice No:", "Date:") and the block of
// their values beside it one after the other; each label gets its value back.
std::vector<Row> pair_label_columns(std::vector<Row> lines) {
  for (size_t i = 0; i < lines.size();) {
    size_t labels = 0;
    while (i + labels < lines.size() && is_label_row(lines[i + labels]) &&
           (labels == 0 || !lines[i + labels].blank_before) &&
           lines[i + labels].page == lines[i].page) {
      ++labels;
    }
    const size_t values = i + labels;
    if (labels < 2 || values >= lines.size() || !lines[values].blank_before) {
      i += std::max<size_t>(labels, 1);
      continue;
    }
    size_t count = 0;
    while (values + count < lines.size() && lines[values + count].cells.size() == 1 &&
           !is_label_row(lines[values + count]) &&
           (count == 0 || !lines[values + count].blank_before) &&
           lines[values + count].page == lines[i].page) {
      ++count;
    }
    const bool block_ends = values + count == lines.size() || lines[values + count].blank_before;
    if (count != labels || !block_ends) {
      i = values;
      continue;
    }
    for (size_t k = 0; k < labels; ++k) lines[i + k].cells.push_back(lines[values + k].cells[0]);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(values),
                lines.begin() + static_cast<std::ptrdiff_t>(values + count));
    i = values;
  }
  return lines;
}

// An invoice is a few pages long. A long document uploaded as one (a manual)
// is judged, and read, on its opening pages only, so that it costs no more
// than an invoice would.
constexpr size_t kPagesRead = 12;

std::vector<Row> rows_of(const std::vector<docs::ExtractedPage>& pages) {
  std::vector<Row> lines;
  for (size_t p = 0; p < pages.size() && p < kPagesRead; ++p) {
    const docs::ExtractedPage& page = pages[p];
    bool blank = true;
    size_t start = 0;
    const std::string& text = page.text;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      Row row;
      row.cells = split_cells(text.substr(start, end - start));
      row.page = page.number;
      row.ocr = page.ocr;
      if (page.ocr) {
        for (std::string& cell : row.cells) cell = strip_specks(cell);
        std::erase_if(row.cells, [](const std::string& cell) { return cell.empty(); });
      }
      if (row.cells.empty()) {
        blank = true;
      } else {
        row.blank_before = blank;
        blank = false;
        lines.push_back(std::move(row));
      }
      start = end + 1;
    }
  }
  return rebuild_rows(pair_label_columns(std::move(lines)));
}

// ---------------------------------------------------------------------------
// Totals

// A label as the rules read it: lower case, and letters kept apart from
// figures ("VAT20%" is read as "vat 20%", as OCR often runs them together).
std::string label_key(const std::string& label) {
  std::string out = " ";
  for (char c : lower(label)) {
    const char prev = out.back();
    if ((is_alpha(prev) && is_digit(c)) || (is_digit(prev) && is_alpha(c))) out += ' ';
    out += c;
  }
  return squeeze(out);
}

// How strongly a label names the grand total: 3 for "Total incl. VAT",
// "Grand total", "Total TTC"; 2 for a plain "Total"; 1 for "Amount due" or
// "Balance due"; 0 for anything else, subtotals, net and VAT lines included.
int total_rank(const std::string& label) {
  const std::string l = " " + label_key(label) + " ";
  static const std::regex not_total(
      R"(sub[\s\-]?total|\bnet\b|\bexcl|\bex\.?\s*(vat|tax)|\bexcluding\b|\bbefore\b|\bht\b|total\s+(vat|tax|tva)\b|\b(vat|tax|tva)\s+total|\bdeposit|\bpaid\b|\btendered|\bchange\b|\bdiscount|\bqty\b|\bquantity|\bhours\b|\bitems?\b|\bweight|(carried|brought)\s+forward|\b[cb]/f\b|\bpage\s+total)",
      kIcase);
  if (std::regex_search(l, not_total)) return 0;
  static const std::regex total(R"(\btotal\b)", kIcase);
  static const std::regex grand(
      R"(\bgrand\b|\bincl|\binc\.?\b|\bincluding\b|\bttc\b|\bgross\b|\bpayable\b|\bdue\b|\binvoice\s+total|\btotal\s+amount|\bamount\s+total)",
      kIcase);
  if (std::regex_search(l, total)) return std::regex_search(l, grand) ? 3 : 2;
  static const std::regex due(
      R"(\b(amount|balance|sum)\s+(now\s+)?(due|payable|owing|outstanding|to\s+pay)\b|\bbalance\b|\bto\s+pay\b|\bamount\s+due\b)",
      kIcase);
  return std::regex_search(l, due) ? 1 : 0;
}

// Lines that belong to the totals and payment block rather than to the list
// of items.
bool totals_family(const std::string& label) {
  static const std::regex re(
      R"(\btotal|\bsub[\s\-]?total|^\s*net\b|\bvat\b|\btva\b|\btax\b|\bamount\s+(due|paid|payable)|\bbalance\b|\bdeposit|\bpaid\b|\bpayment|\bcash\b|\bchange\b|\bcard\b|\bvisa\b|\bmastercard|\bdebit\b|\bcredit\b|\btendered|\bdiscount)",
      kIcase);
  return std::regex_search(label_key(label), re);
}

struct Amounted {
  std::string label;
  double amount = 0;
};

// The label and amount of a row whose last value is money.
std::optional<Amounted> amounted(const Row& row) {
  if (row.cells.empty()) return std::nullopt;
  const std::string& last = row.cells.back();
  std::vector<Money> money = find_money(last);
  if (money.empty() || !trim(last.substr(money.back().end)).empty()) return std::nullopt;
  Amounted out;
  out.amount = money.back().value;
  for (size_t c = 0; c + 1 < row.cells.size(); ++c) {
    if (!out.label.empty()) out.label += ' ';
    out.label += row.cells[c];
  }
  const std::string before = trim(last.substr(0, money.back().begin));
  if (!before.empty()) out.label += (out.label.empty() ? "" : " ") + before;
  return out;
}

struct Total {
  double amount = 0;
  size_t row = 0;  // where it was read
};

std::optional<Total> find_total(const std::vector<Row>& rows) {
  int best_rank = 0;
  std::optional<Total> best;
  auto offer = [&](const std::string& label, double amount, size_t row) {
    const int rank = total_rank(label);
    if (rank > 0 && rank >= best_rank) {
      best_rank = rank;
      best = Total{amount, row};
    }
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    if (std::optional<Amounted> a = amounted(rows[i])) {
      offer(a->label, a->amount, i);
    } else if (!row_has_money(rows[i]) && i + 1 < rows.size()) {
      // "Total" with its amount on the line below.
      if (std::optional<double> amount =
              rows[i + 1].cells.size() == 1 ? money_only(rows[i + 1].cells[0]) : std::nullopt) {
        offer(rows[i].text(), *amount, i + 1);
      }
    }
  }
  return best;
}

// ---------------------------------------------------------------------------
// Invoice number

bool is_reference(const std::string& token) {
  static const std::regex re(R"(^[A-Za-z0-9][A-Za-z0-9/_.\-]{0,29}$)");
  return has_digit(token) && std::regex_match(token, re) && find_dates(token).empty();
}

std::string strip_trailing_punct(std::string token) {
  while (!token.empty() && (token.back() == '.' || token.back() == ',' || token.back() == ';' ||
                            token.back() == ':' || token.back() == ')')) {
    token.pop_back();
  }
  return token;
}

std::optional<std::string> first_reference(const std::string& text) {
  std::vector<std::string> words = words_of(text);
  if (words.empty()) return std::nullopt;
  std::string token = strip_trailing_punct(words[0]);
  if (is_reference(token)) return token;
  return std::nullopt;
}

std::optional<std::string> find_invoice_number(const std::vector<Row>& rows) {
  // "Invoice No: X", "Invoice #", "Invoice Ref X", "Receipt No. X"; OCR may
  // read the capital I of "Invoice" as l or 1.
  static const std::regex numbered(
      R"((?:^|\W)(?:tax\s+)?(?:[Il1]nvoice|inv\.?|receipt|bill|facture)\s*(?:no\b\.?|nr\b\.?|number|num\b\.?|#|n°|ref\b\.?|reference|id\b)\s*[:#.;]?\s*)",
      kIcase);
  // "Invoice: X" with the colon and nothing between.
  static const std::regex bare(R"(^(?:tax\s+)?(?:[Il1]nvoice|facture)\s*[:#]\s*)", kIcase);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    for (size_t c = 0; c < row.cells.size(); ++c) {
      const std::string& cell = row.cells[c];
      if (!mentions(lower(cell), {"nvoice", "inv", "receipt", "bill", "facture"})) continue;
      std::smatch m;
      if (!std::regex_search(cell, m, numbered) && !std::regex_search(cell, m, bare)) continue;
      const std::string rest = trim(m.suffix().str());
      if (!rest.empty()) {
        if (auto ref = first_reference(rest)) return ref;
        continue;
      }
      // The value in the next cell, or below the label: alone on the next
      // line, or in the same column of a row of values under a row of labels.
      if (c + 1 < row.cells.size()) {
        if (auto ref = first_reference(row.cells[c + 1])) return ref;
      }
      if (i + 1 < rows.size() && rows[i + 1].cells.size() == row.cells.size() &&
          words_of(rows[i + 1].cells[c]).size() == 1) {
        if (auto ref = first_reference(rows[i + 1].cells[c])) return ref;
      }
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Invoice date

// 3: the label says it is the invoice's date; 2: a bare "Date"; 1: no label;
// 0: another date (due, delivery, order, payment...).
int date_rank(const std::string& label) {
  const std::string l = lower(label);
  static const std::regex other(
      R"(\bdue\b|\bpay|\bdeliver|\bdispatch|\bship|\border|\bexpir|\bvalid|\bperiod|\buntil\b|\bfrom\b|\bpaid\b|\bservice\s+date|\bdate\s+of\s+(service|work|delivery|supply)|\bstart|\bend\b|\bcompleted?\b|\bprinted\b)",
      kIcase);
  if (std::regex_search(l, other)) return 0;
  // A number that reads as a date: "Invoice No: 2026-04-03".
  static const std::regex number(R"((\bno\b|\bnumber|\bnum\b|\bref\b|\breference|#|\bid\b))",
                                 kIcase);
  if (std::regex_search(l, number)) return 0;
  static const std::regex invoice(R"(\binvoice|\btax\s+point|\bissued?\b|\bbill\s+date|\breceipt)",
                                  kIcase);
  if (std::regex_search(l, invoice)) return 3;
  static const std::regex date(R"(\bdated?\b)", kIcase);
  if (std::regex_search(l, date)) return 2;
  // A date alone on its line, as receipts print it, or after a place name.
  // A date within a sentence ("work carried out on 28 March") is not the
  // invoice's.
  return words_of(l).size() <= 1 ? 1 : 0;
}

// The label of a value: what stands before it in its cell, else the heading
// above it in a row of labels over a row of values, else the cell before it,
// else a label alone on the line above.
std::string label_before(const std::vector<Row>& rows, size_t r, size_t c, size_t begin) {
  std::string label = trim(rows[r].cells[c].substr(0, begin));
  if (!label.empty()) return label;
  if (r > 0 && rows[r].cells.size() > 1 && rows[r - 1].cells.size() == rows[r].cells.size() &&
      !has_digit(rows[r - 1].text())) {
    return rows[r - 1].cells[c];
  }
  if (c > 0) return rows[r].cells[c - 1];
  if (rows[r].cells.size() == 1 && r > 0 && !has_digit(rows[r - 1].text())) {
    return rows[r - 1].cells.back();
  }
  return {};
}

std::optional<std::string> find_date(const std::vector<Row>& rows) {
  int best_rank = 0;
  std::optional<std::string> best;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].cells.size(); ++c) {
      for (const FoundDate& date : find_dates(rows[r].cells[c])) {
        std::string label = label_before(rows, r, c, date.begin);
        // Only the last words count: "Invoice No. 12 Date: 03/04/2026".
        const size_t colon = label.find_last_of(':', label.size() > 1 ? label.size() - 2 : 0);
        if (colon != std::string::npos && colon + 1 < label.size() &&
            has_digit(label.substr(0, colon))) {
          label = label.substr(colon + 1);
        }
        const int rank = date_rank(label);
        if (rank > best_rank) {
          best_rank = rank;
          best = date.iso;
        }
      }
    }
  }
  return best;
}

// ---------------------------------------------------------------------------
// Supplier

bool has_company_suffix(const std::string& text) {
  static const std::regex re(
      R"(\b(ltd|limited|llc|l\.l\.c|inc|incorporated|plc|llp|gmbh|sarl|sas|s\.a|b\.v|bv|pty|co|company|corp|corporation)\b\.?\s*$)",
      kIcase);
  return std::regex_search(text, re);
}

bool is_title(const std::string& text) {
  static const std::set<std::string> words = {
      "invoice", "tax",   "receipt",  "facture", "bill",   "statement", "sales",
      "vat",     "copy",  "original", "/",       "-",      "sale",      "proforma",
      "pro",     "forma", "customer", "service", "repair", "order",     "rechnung",
      "till",    "cash",  "of",       "account", "|",      "\u2013"};
  std::vector<std::string> list = words_of(text);
  return !list.empty() && std::all_of(list.begin(), list.end(), [](const std::string& w) {
    return words.count(lower(strip_trailing_punct(w))) > 0;
  });
}

bool starts_customer_block(const std::string& text) {
  static const std::regex re(
      R"(^(bill(ed)?\s+to|invoice(d)?\s+to|sold\s+to|ship(ped)?\s+to|deliver(ed|y)?\s+to|customer|client|account\s+name|to)\b\s*:?)",
      kIcase);
  return std::regex_search(text, re);
}

// Whether a line reads as the name of a business, as a letterhead opens.
bool name_like(const std::string& text) {
  if (text.size() < 3 || text.size() > 60) return false;
  if (is_title(text)) return false;
  if (text.find(':') != std::string::npos || text.find('@') != std::string::npos) return false;
  static const std::regex web(R"(www\.|https?:|\.(com|co\.uk|net|org)\b|^page\s+\d)", kIcase);
  if (search(text, web)) return false;
  if (!find_money(text).empty() || !find_dates(text).empty()) return false;
  const bool suffix = has_company_suffix(text);
  if (!suffix && (has_digit(text) || text.find(',') != std::string::npos)) return false;
  const std::vector<std::string> words = words_of(text);
  // One word alone is as often the town of the address as a business.
  if (words.size() > 7 || (words.size() < 2 && !suffix)) return false;
  static const std::regex street(
      R"(\b(street|st|road|rd|lane|ln|avenue|ave|drive|close|crescent|terrace|parade|boulevard|blvd|estate|park|way)\.?$)",
      kIcase);
  if (!suffix && search(text, street)) return false;
  // Names are written in capitals or with each word capitalised; a heading
  // such as "Services rendered" is not.
  static const std::set<std::string> small_words = {"and", "of",  "the", "de", "du", "la", "le",
                                                    "des", "et",  "for", "on", "at", "by", "van",
                                                    "von", "der", "den", "y",  "e"};
  for (const std::string& word : words) {
    if (is_alpha(word.front()) && std::islower(static_cast<unsigned char>(word.front())) != 0 &&
        small_words.count(word) == 0) {
      return false;
    }
  }
  int letters = 0;
  for (char c : text) letters += is_alpha(c) ? 1 : 0;
  return letters * 2 >= static_cast<int>(text.size());
}

// The name in a letterhead line that also carries the title:
// "Harbour Marine Services Ltd - Invoice".
std::string without_title(const std::string& text) {
  for (std::string_view dash : {" - ", " \u2013 ", " | "}) {
    const size_t at = text.find(dash);
    if (at == std::string::npos) continue;
    const std::string left = trim(text.substr(0, at));
    const std::string right = trim(text.substr(at + dash.size()));
    if (is_title(right)) return left;
    if (is_title(left)) return right;
  }
  return text;
}

// A letterhead name read by OCR, which often ends it with a speck read as a
// full stop and reads "Ltd" as "Lid". A stray letter read before or after the
// name shows as a first or last word that is not capitalised.
std::optional<std::string> ocr_name(std::string text) {
  if (has_ocr_specks(text)) return std::nullopt;
  while (!text.empty() && text.back() == '.') text.pop_back();
  static const std::regex lid(R"(\bLid$)");
  text = std::regex_replace(text, lid, "Ltd");
  const std::vector<std::string> words = words_of(text);
  auto capitalised = [](const std::string& word) {
    return std::isupper(static_cast<unsigned char>(word.front())) != 0 || is_digit(word.front());
  };
  if (words.empty() || !capitalised(words.front()) || !capitalised(words.back())) {
    return std::nullopt;
  }
  if (!name_like(text)) return std::nullopt;
  return text;
}

std::optional<std::string> find_supplier(const std::vector<Row>& rows) {
  static const std::regex labelled(
      R"(^(?:supplier|from|issued\s+by|vendor|seller|sold\s+by|company|payable\s+to|pay\s+to)\s*:\s*(.+)$)",
      kIcase);
  static const std::regex payable(R"(payable\s+to:?\s+(.+?)[.]?$)", kIcase);
  for (const Row& row : rows) {
    for (const std::string& cell : row.cells) {
      if (!mentions(lower(cell),
                    {"supplier", "from", "issued", "vendor", "seller", "sold", "company", "pay"})) {
        continue;
      }
      std::smatch m;
      if ((std::regex_search(cell, m, labelled) || std::regex_search(cell, m, payable)) &&
          name_like(trim(m[1].str()))) {
        return trim(m[1].str());
      }
    }
  }
  // The letterhead: the first line near the top that reads as a name,
  // passing over the title and the customer's address block.
  int skip_customer = 0;
  int looked = 0;
  const int first_page = rows.empty() ? 0 : rows.front().page;
  for (const Row& row : rows) {
    if (row.page != first_page || ++looked > 14) break;
    if (row_has_money(row) || is_header_row(row)) break;
    const std::string& first = row.cells.front();
    if (starts_customer_block(first)) {
      skip_customer = 3;
      continue;
    }
    if (skip_customer > 0 && !row.blank_before) {
      --skip_customer;
      continue;
    }
    skip_customer = 0;
    if (row.ocr && looked > 6) break;
    for (const std::string& cell : row.cells) {
      if (row.ocr) {
        if (std::optional<std::string> name = ocr_name(cell)) return name;
      } else if (name_like(without_title(cell))) {
        return without_title(cell);
      }
      if (!is_title(cell)) break;
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Line items

bool leading_quantity_header(const Row& header) {
  static const std::regex re(R"(^(qty|quantity|qté)\b)", kIcase);
  return std::regex_search(header.text(), re);
}

bool trailing_quantity_header(const Row& header) {
  static const std::regex re(R"(.\b(qty|quantity|qté|hours|hrs)\b)", kIcase);
  return std::regex_search(header.text(), re);
}

// The description of an item row, without its quantities and amounts.
std::string item_text(const Row& row, const Row* header) {
  // A quantity in a column of its own comes before the description.
  size_t first = 0;
  while (first + 1 < row.cells.size() && number_only(row.cells[first])) ++first;
  std::string text = row.cells[first];
  if (std::vector<Money> money = find_money(text); !money.empty()) {
    text = text.substr(0, money.front().begin);
  }
  std::vector<std::string> words = words_of(text);
  // A quantity read into the description's cell: a row that is one cell, or
  // a table whose heading has a quantity column after the description while
  // no cell of the row holds a quantity.
  const bool quantity_after =
      row.cells.size() == 1 || (header != nullptr && trailing_quantity_header(*header) &&
                                std::none_of(row.cells.begin() + 1, row.cells.end(), number_only));
  while (quantity_after && words.size() > 1 && number_only(words.back())) words.pop_back();
  if (header != nullptr && leading_quantity_header(*header) && words.size() > 1 &&
      number_only(words.front())) {
    words.erase(words.begin());
    if (words.size() > 1 && lower(words.front()) == "x") words.erase(words.begin());
  }
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

struct Item {
  std::string text;
  double amount = 0;
  bool ocr = false;
};

std::vector<Item> find_items(const std::vector<Row>& rows) {
  std::vector<Item> items;
  const Row* header = nullptr;
  // Amounts above the table's heading (an hourly rate, an amount due in the
  // header) are not items.
  const auto heading = std::find_if(rows.begin(), rows.end(), is_header_row);
  for (auto it = heading == rows.end() ? rows.begin() : heading; it != rows.end(); ++it) {
    const Row& row = *it;
    if (is_header_row(row)) {
      header = &row;
      continue;
    }
    std::optional<Amounted> a = amounted(row);
    if (!a) continue;
    if (totals_family(a->label) || total_rank(a->label) > 0) {
      if (!items.empty()) break;
      continue;
    }
    std::string text = item_text(row, header);
    if (text.empty() || !std::any_of(text.begin(), text.end(), is_alpha)) continue;
    items.push_back(Item{std::move(text), a->amount, row.ocr});
  }
  return items;
}

// ---------------------------------------------------------------------------
// Checking figures read by OCR
//
// OCR misreads figures (a pound sign read as 8, a 3 as 8) in ways no format
// rule can see, so a total or a list of items recognised from an image is
// only kept when the invoice's own arithmetic agrees with it.

bool near(double a, double b) { return std::abs(a - b) < 0.005; }

struct Sums {
  std::optional<double> subtotal;                 // the last net or subtotal line
  std::optional<double> tax;                      // the last VAT or tax line
  std::vector<std::pair<size_t, double>> totals;  // every other total, due or paid line
};

Sums sums_of(const std::vector<Row>& rows) {
  static const std::regex subtotal(
      R"(sub\s?-?\s?total|^net\b|\bnet\s+total|total\s+(excl|ex\b|before|ht\b|net\b))", kIcase);
  static const std::regex tax(R"(\b(vat|tax|tva|gst)\b)", kIcase);
  static const std::regex paid(R"(\b(paid|card|visa|debit|cash|balance|due)\b)", kIcase);
  Sums sums;
  for (size_t i = 0; i < rows.size(); ++i) {
    std::optional<Amounted> a = amounted(rows[i]);
    if (!a) continue;
    const std::string key = label_key(a->label);
    if (std::regex_search(key, subtotal)) {
      sums.subtotal = a->amount;
    } else if (total_rank(a->label) == 0 && std::regex_search(key, tax)) {
      sums.tax = a->amount;
    } else if (total_rank(a->label) > 0 || std::regex_search(key, paid)) {
      sums.totals.emplace_back(i, a->amount);
    }
  }
  return sums;
}

double sum_of(const std::vector<Item>& items) {
  double sum = 0;
  for (const Item& item : items) sum += item.amount;
  return sum;
}

bool total_adds_up(const Total& total, const Sums& sums, const std::vector<Item>& items) {
  const double tax = sums.tax.value_or(0);
  if (sums.subtotal && near(total.amount, *sums.subtotal + tax)) return true;
  if (!items.empty() &&
      (near(total.amount, sum_of(items)) || near(total.amount, sum_of(items) + tax))) {
    return true;
  }
  return std::any_of(sums.totals.begin(), sums.totals.end(), [&](const auto& other) {
    return other.first != total.row && near(other.second, total.amount);
  });
}

bool items_add_up(const std::vector<Item>& items, const Sums& sums,
                  const std::optional<Total>& total) {
  const double sum = sum_of(items);
  if (sums.subtotal && near(sum, *sums.subtotal)) return true;
  return total && (near(sum, total->amount) || near(sum + sums.tax.value_or(0), total->amount));
}

// ---------------------------------------------------------------------------
// What was done

std::optional<std::string> find_description(const std::vector<Row>& rows) {
  static const std::regex label(
      R"(^(?:description\s+of\s+(?:the\s+)?works?|works?\s+(?:carried\s+out|done|performed|completed)|repairs?\s+carried\s+out|details\s+of\s+(?:the\s+)?works?|job\s+description|service\s+description|service\s+carried\s+out|service|job|works)\s*(?::\s*|$))",
      kIcase);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const std::string& first = row.cells.front();
    const std::vector<std::string> words = words_of(lower(first.substr(0, 24)));
    static const std::set<std::string> openings = {"description", "work",    "works", "repair",
                                                   "repairs",     "details", "job",   "service",
                                                   "service:",    "job:",    "works:"};
    if (words.empty() || openings.count(words.front()) == 0) continue;
    std::smatch m;
    if (!std::regex_search(first, m, label)) continue;
    const bool colon = m.str().find(':') != std::string::npos;
    std::string text = trim(m.suffix().str());
    if (text.empty() && row.cells.size() > 1) text = row.cells[1];
    size_t next = i + 1;
    if (text.empty()) {
      // A heading: the paragraph under it.
      const std::string heading = lower(trim(first));
      if (!colon && (heading == "service" || heading == "job" || heading == "works")) continue;
      if (next >= rows.size() || rows[next].cells.size() != 1 || row_has_money(rows[next]) ||
          is_header_row(rows[next])) {
        continue;
      }
      text = rows[next].cells[0];
      ++next;
    }
    // Lines that carry the sentence on, up to its full stop.
    while (!text.empty() && text.back() != '.' && next < rows.size() && !rows[next].blank_before &&
           rows[next].cells.size() == 1 && !row_has_money(rows[next]) &&
           !is_header_row(rows[next]) && rows[next].cells[0].find(':') == std::string::npos) {
      text += " " + rows[next].cells[0];
      ++next;
    }
    if (text.empty() || (row.ocr && has_ocr_specks(text))) continue;
    return text;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Labour and the system worked on

// Time charged rather than a part: "Labour: annual engine service",
// "Labor: 2.5 hrs @ £65", "Fitting labour", or a bare "2.5 h" left of a
// labour line whose words went to another cell.
bool is_labour(const std::string& item) {
  static const std::regex labour(R"(\b(labou?r|workmanship|man[- ]?hours?)\b)", kIcase);
  static const std::regex bare_time(R"(^\s*\d+(\.\d+)?\s*(h|hr|hrs|hours?)\.?\s*$)", kIcase);
  return std::regex_search(item, labour) || std::regex_search(item, bare_time);
}

// The words of each system, as invoices name the work and the parts. The
// system mentioned most wins; a tie names none (the user picks).
std::optional<std::string> find_system(const std::optional<std::string>& description,
                                       const std::vector<std::string>& parts) {
  struct System {
    const char* name;
    std::regex words;
  };
  static const std::vector<System> systems = [] {
    auto words = [](const char* pattern) { return std::regex(pattern, kIcase); };
    return std::vector<System>{
        {"Propulsion",
         words(R"(\b(engines?|diesel|outboard|inboard|gearbox|sail-?drive|impellers?|propellers?|prop\s+shaft|stern\s?gear|cutless|injectors?|turbo\w*|exhaust|coolant|antifreeze|raw[- ]water|oil\s+filter|fuel\s+filter|fuel\s+pump|spark\s+plugs?|alternator\s+belt|drive\s+belt|anodes?)\b)")},
        {"Electrical",
         words(R"(\b(batter(y|ies)|charger|alternator|wiring|shore\s+power|inverter|solar|fuses?|breakers?|electrics?|electrical)\b)")},
        {"HVAC",
         words(R"(\b(air[- ]?con\w*|heater|heating|refrigerat\w*|fridge|ventilat\w*|hvac)\b)")},
        {"Navigation",
         words(R"(\b(chart\s?plotter|gps|radar|vhf|ais|autopilot|instruments?|compass|nmea|navigation)\b)")},
        {"Plumbing",
         words(R"(\b(bilge\s+pump|toilet|heads|holding\s+tank|fresh\s+water|water\s+pump|seacocks?|joker\s+valve|calorifier|plumbing)\b)")},
        {"Safety",
         words(R"(\b(life\s?rafts?|life\s?jackets?|flares?|fire\s+extinguishers?|epirb|harness|safety)\b)")},
    };
  }();
  std::vector<std::string> lines = parts;
  if (description) lines.push_back(*description);
  const System* best = nullptr;
  int best_count = 0;
  bool tie = false;
  for (const System& system : systems) {
    int count = 0;
    for (const std::string& line : lines) {
      count += static_cast<int>(std::distance(
          std::sregex_iterator(line.begin(), line.end(), system.words), std::sregex_iterator()));
    }
    if (count > best_count) {
      best = &system;
      best_count = count;
      tie = false;
    } else if (count > 0 && count == best_count) {
      tie = true;
    }
  }
  if (best == nullptr || tie) return std::nullopt;
  return std::string(best->name);
}

}  // namespace

nlohmann::json InvoiceFields::to_json() const {
  nlohmann::json out = nlohmann::json::object();
  if (supplier) out["supplier"] = *supplier;
  if (invoice_number) out["invoice_number"] = *invoice_number;
  if (date) out["date"] = *date;
  if (!parts_used.empty()) out["parts_used"] = parts_used;
  if (total_cost) out["total_cost"] = *total_cost;
  if (service_description) out["service_description"] = *service_description;
  if (system) out["system"] = *system;
  return out;
}

InvoiceFields read_invoice_fields(const std::vector<docs::ExtractedPage>& pages) {
  const std::vector<Row> rows = rows_of(pages);
  InvoiceFields fields;
  fields.supplier = find_supplier(rows);
  fields.invoice_number = find_invoice_number(rows);
  fields.date = find_date(rows);
  const std::vector<Item> items = find_items(rows);
  const std::optional<Total> total = find_total(rows);
  const Sums sums = sums_of(rows);
  const bool items_by_ocr =
      std::any_of(items.begin(), items.end(), [](const Item& item) { return item.ocr; });
  const bool items_clean = std::none_of(items.begin(), items.end(), [](const Item& item) {
    return item.ocr && has_ocr_specks(item.text);
  });
  if (!items_by_ocr || (items_clean && items_add_up(items, sums, total))) {
    // Labour stays among the items for the sums above, but is no part.
    for (const Item& item : items) {
      if (!is_labour(item.text)) fields.parts_used.push_back(item.text);
    }
  }
  if (total && (!rows[total->row].ocr || total_adds_up(*total, sums, items))) {
    fields.total_cost = total->amount;
  }
  fields.service_description = find_description(rows);
  fields.system = find_system(fields.service_description, fields.parts_used);
  return fields;
}

bool looks_like_invoice(const std::vector<docs::ExtractedPage>& pages) {
  const std::vector<Row> rows = rows_of(pages);
  bool titled = false;
  bool quoted = false;
  bool money = false;
  for (const Row& row : rows) {
    const std::string text = row.text();
    const std::string lowered = lower(text);
    if (mentions(lowered, {"invoice", "receipt", "bill", "facture"}) &&
        (is_title(text) || starts_customer_block(text))) {
      titled = true;
    }
    quoted = quoted || (row.cells.size() == 1 && words_of(text).size() <= 3 &&
                        mentions(lowered, {"quotation", "quote", "estimate"}));
    money = money || row_has_money(row);
  }
  if (quoted && !titled) return false;
  const bool numbered = find_invoice_number(rows).has_value();
  const bool total = find_total(rows).has_value();
  return ((titled || numbered) && (money || find_date(rows).has_value())) || total;
}

}  // namespace keelory::server::maintenance
