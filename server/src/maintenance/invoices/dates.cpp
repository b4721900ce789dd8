/*
 * Finds every date written in invoice text, each with the span it covers. find_dates tries four
 * patterns in a fixed order: year first, numeric day/month/year, day then month name, and month
 * name then day. A match is dropped if it is glued to a longer number or overlaps a date an
 * earlier pattern already took, so the earlier reading wins. iso_date turns each reading into a
 * checked date, and the list comes back in text order.
 */
#include "maintenance/invoices/dates.h"

#include <array>
#include <optional>
#include <string_view>

#include "core/calendar_date.h"
#include "maintenance/invoices/invoice_text.h"

namespace keelory::server::maintenance::invoices {

namespace {

// Only the first three letters are compared, so "Sept", "September" and "sep" all give 9. An
// unknown name gives 0, which iso_date rejects as month < 1.
int month_number(std::string_view name) {
  static const std::array<const char*, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                     "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string key = to_lower(name.substr(0, 3));
  for (size_t i = 0; i < months.size(); ++i) {
    if (key == months[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

// A date as an invoice means it: a two-digit year is this century's, and a
// year before 1980 or after 2100 is some other number misread as a date.
std::optional<std::string> iso_date(int year, int month, int day) {
  // E.g. "03/04/26" arrives with year 26 and becomes 2026.
  if (year < 100) year += 2000;
  if (year < 1980 || year > 2100 || month < 1 || day < 1) return std::nullopt;
  const auto date =
      make_calendar_date(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // A date the calendar cannot build gives no date here, such as month 15 in a day-first reading
  // of 04/15/2026.
  if (!date) return std::nullopt;
  return format_calendar_date(*date);
}

// Whether a date found at [begin, end) stands on its own rather than being
// part of a longer number such as a part number or a phone number.
bool stands_alone(const std::string& text, size_t begin, size_t end) {
  auto separator = [](char c) { return c == '/' || c == '.' || c == '-'; };
  if (begin > 0) {
    const char before = text[begin - 1];
    if (is_digit(before) || is_alpha(before)) return false;
    // A separator only joins when a digit sits beyond it, so "7-03/04/2026" is rejected while a
    // dash after a word is not.
    if (separator(before) && begin > 1 && is_digit(text[begin - 2])) return false;
  }
  if (end < text.size()) {
    const char after = text[end];
    if (is_digit(after)) return false;
    if (separator(after) && end + 1 < text.size() && is_digit(text[end + 1])) return false;
  }
  return true;
}

}  // namespace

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
  // None of the four forms can match without a digit.
  if (!has_digit(text)) return found;
  auto each = [&](const std::regex& re, auto&& read) {
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it) {
      const std::smatch& m = *it;
      const size_t begin = static_cast<size_t>(m.position(0));
      const size_t end = begin + static_cast<size_t>(m.length(0));
      if (!stands_alone(text, begin, end)) continue;
      // Half-open spans overlap when each starts before the other ends, so a later pattern cannot
      // re-read part of a date already found.
      const bool overlaps = std::any_of(found.begin(), found.end(), [&](const FoundDate& other) {
        return begin < other.end && other.begin < end;
      });
      if (overlaps) continue;
      if (std::optional<std::string> date = read(m)) found.push_back(FoundDate{*date, begin, end});
    }
  };
  // Both numeric forms need a '/', '.' or '-', so text without one skips them.
  if (text.find_first_of("/.-") != std::string::npos) {
    each(iso, [](const std::smatch& m) {
      return iso_date(std::stoi(m[1].str()), std::stoi(m[3].str()), std::stoi(m[4].str()));
    });
    each(numeric, [](const std::smatch& m) {
      const int first = std::stoi(m[1].str());
      const int second = std::stoi(m[3].str());
      const int year = std::stoi(m[4].str());
      std::optional<std::string> day_first = iso_date(year, second, first);
      // Day first wins, so 03/04/2026 is 3 April. 04/15/2026 fails with month 15 and is read again
      // as 15 April.
      return day_first ? day_first : iso_date(year, first, second);
    });
  }
  // The named-month forms only run when a month abbreviation appears. The early return still
  // sorts, because year-first dates were appended before numeric ones whatever their position.
  if (!mentions(to_lower(text), {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep",
                                 "oct", "nov", "dec"})) {
    std::sort(found.begin(), found.end(),
              [](const FoundDate& a, const FoundDate& b) { return a.begin < b.begin; });
    return found;
  }
  each(day_month, [](const std::smatch& m) {
    std::string year = m[3].str();
    // A year written "'26" loses its apostrophe and then becomes 2026 in iso_date.
    if (!year.empty() && year[0] == '\'') year.erase(0, 1);
    return iso_date(std::stoi(year), month_number(m[2].str()), std::stoi(m[1].str()));
  });
  each(month_day, [](const std::smatch& m) {
    return iso_date(std::stoi(m[3].str()), month_number(m[1].str()), std::stoi(m[2].str()));
  });
  // Each pattern appends in its own pass, so sorting puts the dates back in text order.
  std::sort(found.begin(), found.end(),
            [](const FoundDate& a, const FoundDate& b) { return a.begin < b.begin; });
  return found;
}

}  // namespace keelory::server::maintenance::invoices
