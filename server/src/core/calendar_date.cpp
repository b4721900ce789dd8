/*
 * Parses, builds and prints calendar dates in the fixed "YYYY-MM-DD" form. Parsing checks the
 * shape, then make_calendar_date checks the numbers.
 */
#include "core/calendar_date.h"

#include <cstdio>

#include "core/text.h"

namespace keelory::server {
namespace {

constexpr int kFirstYear = 1900;
constexpr int kLastYear = 9999;

// The value of `text` when it is all digits, else -1.
int digits(std::string_view text) {
  // Accepts digits only, so a sign or a space fails: "+9" gives -1. The fields are at most four
  // digits long, so the value cannot overflow.
  int value = 0;
  for (char c : text) {
    if (!is_digit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<std::chrono::year_month_day> parse_calendar_date(std::string_view text) {
  // Positions 4 and 7 are the dashes; with the length fixed at 10, the fields are 4, 2 and 2
  // characters.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const int year = digits(text.substr(0, 4));
  const int month = digits(text.substr(5, 2));
  const int day = digits(text.substr(8, 2));
  if (year < 0 || month < 0 || day < 0) return std::nullopt;
  return make_calendar_date(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

std::optional<std::chrono::year_month_day> make_calendar_date(int year, unsigned month,
                                                              unsigned day) {
  // std::chrono keeps a month and a day in a byte: larger numbers must not
  // reach it.
  if (year < kFirstYear || year > kLastYear || month > 12 || day > 31) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                         std::chrono::day{day}};
  // ok() rejects days the month lacks: 2024-04-31, or 1900-02-29, since 1900 is not a leap year.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string format_calendar_date(std::chrono::year_month_day date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

}  // namespace keelory::server
