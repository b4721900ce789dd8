#include "maintenance/invoices/money.h"

#include <charconv>
#include <string_view>

#include "maintenance/invoices/invoice_text.h"

namespace keelory::server::maintenance::invoices {

namespace {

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

// The length of the currency mark at `pos` (£, €, $, GBP, EUR, USD), or 0.
size_t currency_at(std::string_view text, size_t pos) {
  for (std::string_view sign : {"\u00A3", "\u20AC", "$"}) {
    if (text.substr(pos, sign.size()) == sign) return sign.size();
  }
  if (pos + 3 <= text.size() && (pos == 0 || !is_alpha(text[pos - 1])) &&
      (pos + 3 == text.size() || !is_alpha(text[pos + 3]))) {
    const std::string code = to_lower(text.substr(pos, 3));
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

}  // namespace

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

}  // namespace keelory::server::maintenance::invoices
