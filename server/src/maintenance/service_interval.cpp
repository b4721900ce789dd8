#include "maintenance/service_interval.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "core/text.h"

namespace keelory::server::maintenance {
namespace {

// Which part of an interval a unit of time counts in, and how many of that
// part one unit is ("week" is 7 days, "year" 12 months).
enum class Part { hours, days, months };

struct Amount {
  Part part;
  int count;
};

struct NamedAmount {
  std::string_view word;
  Amount amount;
};

constexpr std::array<NamedAmount, 22> kUnits = {{
    {"hour", {Part::hours, 1}},   {"hours", {Part::hours, 1}},   {"hr", {Part::hours, 1}},
    {"hrs", {Part::hours, 1}},    {"h", {Part::hours, 1}},       {"day", {Part::days, 1}},
    {"days", {Part::days, 1}},    {"week", {Part::days, 7}},     {"weeks", {Part::days, 7}},
    {"wk", {Part::days, 7}},      {"wks", {Part::days, 7}},      {"fortnight", {Part::days, 14}},
    {"month", {Part::months, 1}}, {"months", {Part::months, 1}}, {"mo", {Part::months, 1}},
    {"mos", {Part::months, 1}},   {"mth", {Part::months, 1}},    {"mths", {Part::months, 1}},
    {"year", {Part::months, 12}}, {"years", {Part::months, 12}}, {"yr", {Part::months, 12}},
    {"yrs", {Part::months, 12}},
}};

// Words that are a whole interval on their own. "Biannually" is read the way
// owners use it (twice a year), not as "every two years" ("biennially").
constexpr std::array<NamedAmount, 17> kAdverbs = {{
    {"hourly", {Part::hours, 1}},
    {"daily", {Part::days, 1}},
    {"weekly", {Part::days, 7}},
    {"fortnightly", {Part::days, 14}},
    {"biweekly", {Part::days, 14}},
    {"monthly", {Part::months, 1}},
    {"quarterly", {Part::months, 3}},
    {"semiannually", {Part::months, 6}},
    {"semiannual", {Part::months, 6}},
    {"biannually", {Part::months, 6}},
    {"biannual", {Part::months, 6}},
    {"halfyearly", {Part::months, 6}},
    {"annually", {Part::months, 12}},
    {"annual", {Part::months, 12}},
    {"yearly", {Part::months, 12}},
    {"biennially", {Part::months, 24}},
    {"biennial", {Part::months, 24}},
}};

struct NamedNumber {
  std::string_view word;
  int value;
};

constexpr std::array<NamedNumber, 19> kSmallNumbers = {{
    {"one", 1},      {"two", 2},        {"three", 3},     {"four", 4},      {"five", 5},
    {"six", 6},      {"seven", 7},      {"eight", 8},     {"nine", 9},      {"ten", 10},
    {"eleven", 11},  {"twelve", 12},    {"thirteen", 13}, {"fourteen", 14}, {"fifteen", 15},
    {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19},
}};

constexpr std::array<NamedNumber, 8> kTens = {{
    {"twenty", 20},
    {"thirty", 30},
    {"forty", 40},
    {"fifty", 50},
    {"sixty", 60},
    {"seventy", 70},
    {"eighty", 80},
    {"ninety", 90},
}};

// Beyond this a number is a misreading (a serial number, a year), not a span.
constexpr double kLargestCount = 1'000'000;

template <size_t N, typename T>
const T* find_named(const std::array<T, N>& table, std::string_view word) {
  for (const auto& entry : table) {
    if (entry.word == word) return &entry;
  }
  return nullptr;
}

// A word, a number or one of the marks that matter between them ("-" for
// ranges, "/" between alternatives). Everything else only separates.
struct Token {
  std::string word;    // lower case; empty for a number
  double number = -1;  // >= 0 for a number written in digits
  bool is_number() const { return number >= 0; }
};

size_t count_digits(std::string_view text, size_t from) {
  size_t n = 0;
  while (from + n < text.size() && is_digit(text[from + n])) ++n;
  return n;
}

// Reads "250", "1,000", "1.000" (a thousands point: exactly three digits
// follow) and "1.5".
double read_digits(std::string_view text, size_t& i) {
  double value = 0;
  while (true) {
    while (i < text.size() && is_digit(text[i])) value = value * 10 + (text[i++] - '0');
    if (i + 1 >= text.size() || (text[i] != ',' && text[i] != '.')) return value;
    size_t group = count_digits(text, i + 1);
    if (group == 3 && (i + 4 >= text.size() || text[i + 4] != '.')) {
      ++i;  // thousands separator: keep reading the same number
      continue;
    }
    if (text[i] == '.' && group > 0) {
      double scale = 0.1;
      for (size_t k = i + 1; k < i + 1 + group; ++k, scale /= 10) value += (text[k] - '0') * scale;
      i += 1 + group;
    }
    return value;
  }
}

std::vector<Token> lex(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (is_digit(c)) {
      tokens.push_back(Token{"", read_digits(text, i)});
    } else if (is_alpha(c)) {
      std::string word;
      while (i < text.size() && is_alpha(text[i])) {
        word += to_lower(text[i++]);
      }
      tokens.push_back(Token{std::move(word)});
    } else if (c == '-' || c == '/') {
      tokens.push_back(Token{std::string(1, c)});
      ++i;
    } else if (text.substr(i).starts_with("\xE2\x80\x93")) {  // en dash, as in "200–250 hours"
      tokens.push_back(Token{"-"});
      i += 3;
    } else {
      ++i;
    }
  }
  return tokens;
}

class IntervalReader {
 public:
  explicit IntervalReader(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  std::optional<ServiceInterval> read() {
    size_t i = 0;
    while (i < tokens_.size()) i = step(i);
    if (!interval_.has_hours_part() && !interval_.has_calendar_part()) return std::nullopt;
    return interval_;
  }

 private:
  const std::string& word(size_t i) const {
    static const std::string kNone;
    return i < tokens_.size() ? tokens_[i].word : kNone;
  }

  // Reads a unit of time at i, also written as an adverb after a number
  // ("6-monthly"). Returns the tokens used.
  size_t unit_at(size_t i, Amount& amount) const {
    if (const auto* unit = find_named(kUnits, word(i))) {
      amount = unit->amount;
      return 1;
    }
    return adverb_at(i, amount);
  }

  size_t adverb_at(size_t i, Amount& amount) const {
    if (const auto* adverb = find_named(kAdverbs, word(i))) {
      amount = adverb->amount;
      return 1;
    }
    // "semi-annually", "half yearly", "bi-weekly" arrive as two words.
    const std::string& prefix = word(i);
    if (prefix == "semi" || prefix == "bi" || prefix == "half") {
      size_t next = word(i + 1) == "-" ? i + 2 : i + 1;
      if (const auto* adverb = find_named(kAdverbs, prefix + word(next))) {
        amount = adverb->amount;
        return next - i + 1;
      }
    }
    return 0;
  }

  // A number in digits or words ("two", "twenty-four", "two hundred").
  size_t number_at(size_t i, double& value) const {
    if (i < tokens_.size() && tokens_[i].is_number()) {
      value = tokens_[i].number;
      return 1;
    }
    size_t j = i;
    value = 0;
    if (const auto* tens = find_named(kTens, word(j))) {
      value = tens->value;
      ++j;
      size_t ones_at = word(j) == "-" ? j + 1 : j;
      const auto* ones = find_named(kSmallNumbers, word(ones_at));
      if (ones != nullptr && ones->value < 10) {
        value += ones->value;
        j = ones_at + 1;
      }
    } else if (const auto* small = find_named(kSmallNumbers, word(j))) {
      value = small->value;
      ++j;
    } else {
      return 0;
    }
    if (word(j) == "hundred") {
      value *= 100;
      ++j;
    }
    return j - i;
  }

  // "once", "twice", "three times" before "a year", "per month", "yearly".
  size_t multiplier_at(size_t i, int& times) const {
    if (word(i) == "once") times = 1;
    if (word(i) == "twice") times = 2;
    if (word(i) == "thrice") times = 3;
    if (times > 0) return 1;
    double value = 0;
    size_t used = number_at(i, value);
    if (used == 0 || word(i + used) != "times" || value < 1 || value != std::floor(value)) return 0;
    times = static_cast<int>(value);
    return used + 1;
  }

  void add(Amount amount, double count) {
    double total = count * amount.count;
    double whole = std::round(total);
    if (whole < 1 || whole > kLargestCount || std::abs(total - whole) > 1e-6) return;
    int value = static_cast<int>(whole);
    // The first amount of each kind is the interval; later ones are
    // alternatives written for the same thing ("12 months / 1 year").
    switch (amount.part) {
      case Part::hours:
        if (interval_.hours == 0) interval_.hours = value;
        break;
      case Part::days:
        if (interval_.days == 0) interval_.days = value;
        break;
      case Part::months:
        if (interval_.months == 0) interval_.months = value;
        break;
    }
  }

  // Reads what starts at i and returns where to go on.
  size_t step(size_t i) {
    Amount amount{};
    if (size_t used = adverb_at(i, amount)) {
      add(amount, 1);
      return i + used;
    }

    int times = 0;
    if (size_t used = multiplier_at(i, times)) {
      size_t j = i + used;
      const std::string& link = word(j);
      if (link == "a" || link == "an" || link == "per" || link == "every" || link == "each") ++j;
      if (size_t unit = unit_at(j, amount)) {
        add(amount, 1.0 / times);
        return j + unit;
      }
      return i + used;
    }

    if (word(i) == "every" || word(i) == "each") {
      size_t j = i + 1;
      double count = 1;
      if (word(j) == "other" || word(j) == "second" || word(j) == "alternate") {
        count = 2;
        ++j;
      }
      if (find_named(kUnits, word(j)) != nullptr) {
        unit_at(j, amount);
        add(amount, count);
        return j + 1;
      }
      return i + 1;
    }

    double count = 0;
    if (size_t used = number_at(i, count)) {
      static constexpr std::array<std::string_view, 8> kNotRecurring = {
          "first", "initial", "after", "within", "last", "past", "next", "than"};
      bool one_off = false;
      for (auto w : kNotRecurring) one_off = one_off || (i > 0 && word(i - 1) == w);
      size_t j = i + used;
      // A range ("200-250 hours", "6 to 12 months") is read at its start.
      double upper = 0;
      if (word(j) == "-" || word(j) == "to") {
        if (size_t more = number_at(j + 1, upper)) j += 1 + more;
      }
      if (word(j) == "-") ++j;  // "250-hour"
      static constexpr std::array<std::string_view, 7> kQualifiers = {
          "operating", "operation", "engine", "running", "working", "motor", "service"};
      while (is_one_of(kQualifiers, word(j))) ++j;
      if (size_t unit = unit_at(j, amount)) {
        if (!one_off) add(amount, count);
        return j + unit;
      }
      return i + used;
    }
    return i + 1;
  }

  template <size_t N>
  static bool is_one_of(const std::array<std::string_view, N>& words, std::string_view w) {
    for (auto candidate : words) {
      if (candidate == w) return true;
    }
    return false;
  }

  std::vector<Token> tokens_;
  ServiceInterval interval_;
};

std::string count_of(int n, std::string_view singular, std::string_view plural) {
  return std::to_string(n) + " " + std::string(n == 1 ? singular : plural);
}

// "2 years", "6 months", "annually": how a calendar part reads after "or".
std::string months_after_or(int months) {
  if (months == 1) return "monthly";
  if (months == 12) return "annually";
  if (months % 12 == 0) return count_of(months / 12, "year", "years");
  return count_of(months, "month", "months");
}

std::string days_after_or(int days) {
  if (days == 1) return "daily";
  if (days == 7) return "weekly";
  return count_of(days, "day", "days");
}

// The same part as the first of several: "every year", "every 6 months".
std::string months_leading(int months) {
  if (months == 1) return "Every month";
  if (months == 12) return "Every year";
  if (months % 12 == 0) return "Every " + count_of(months / 12, "year", "years");
  return "Every " + count_of(months, "month", "months");
}

std::string days_leading(int days) {
  if (days == 1) return "Every day";
  if (days == 7) return "Every week";
  return "Every " + count_of(days, "day", "days");
}

}  // namespace

std::string ServiceInterval::to_text() const {
  std::vector<std::string> parts;
  bool has_hours = hours > 0, has_months = months > 0, has_days = days > 0;
  int part_count = int{has_hours} + int{has_months} + int{has_days};
  if (part_count == 0) return "";

  if (part_count == 1) {
    if (has_hours) return hours == 1 ? "Every hour" : "Every " + count_of(hours, "hour", "hours");
    if (has_months) {
      if (months == 1) return "Monthly";
      if (months == 12) return "Annually";
      return months_leading(months);
    }
    if (days == 1) return "Daily";
    if (days == 7) return "Weekly";
    return days_leading(days);
  }

  if (has_hours) {
    parts.push_back(hours == 1 ? "Every hour" : "Every " + count_of(hours, "hour", "hours"));
    if (has_months) parts.push_back(months_after_or(months));
    if (has_days) parts.push_back(days_after_or(days));
  } else {
    parts.push_back(months_leading(months));
    parts.push_back(days_after_or(days));
  }
  std::string text = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) {
    text += (i + 1 == parts.size() ? " or " : ", ") + parts[i];
  }
  return text + ", whichever comes first";
}

std::optional<ServiceInterval> parse_interval(std::string_view text) {
  return IntervalReader(lex(text)).read();
}

}  // namespace keelory::server::maintenance
