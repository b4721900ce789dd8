#include "maintenance/schedule.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace keelory::server::maintenance {
namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;

constexpr const char* kMonthNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};

// How far ahead an hours-only estimate may reach: an engine that hardly runs
// still wants looking at.
constexpr int kLongestEstimateMonths = 24;

std::optional<int> digits(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string one_decimal(double value) {
  const long tenths = std::lround(value * 10);
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "");
}

}  // namespace

std::optional<CalendarDate> parse_calendar_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = digits(text.substr(0, 4));
  const auto m = digits(text.substr(5, 2));
  const auto d = digits(text.substr(8, 2));
  if (!y || !m || !d) return std::nullopt;
  const CalendarDate date{year{*y}, month{static_cast<unsigned>(*m)},
                          day{static_cast<unsigned>(*d)}};
  if (!date.ok() || *y < 1900) return std::nullopt;
  return date;
}

std::optional<CalendarDate> date_part_of(std::string_view iso_text) {
  if (iso_text.size() < 10) return std::nullopt;
  if (iso_text.size() > 10 && iso_text[10] != 'T' && iso_text[10] != ' ') return std::nullopt;
  return parse_calendar_date(iso_text.substr(0, 10));
}

std::string to_iso_date(CalendarDate date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::string to_long_date(CalendarDate date) {
  return std::to_string(static_cast<unsigned>(date.day())) + " " +
         kMonthNames[static_cast<unsigned>(date.month()) - 1] + " " +
         std::to_string(static_cast<int>(date.year()));
}

CalendarDate local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return CalendarDate{year{parts.tm_year + 1900}, month{static_cast<unsigned>(parts.tm_mon + 1)},
                      day{static_cast<unsigned>(parts.tm_mday)}};
}

CalendarDate advance(CalendarDate date, int months, int extra_days) {
  const std::chrono::year_month target =
      std::chrono::year_month{date.year(), date.month()} + std::chrono::months{months};
  const std::chrono::year_month_day_last last_of_target{
      target.year(), std::chrono::month_day_last{target.month()}};
  const CalendarDate moved{last_of_target.year(), last_of_target.month(),
                           std::min(date.day(), last_of_target.day())};
  return CalendarDate{sys_days{moved} + days{extra_days}};
}

DueDate next_due(std::string_view interval_text, CalendarDate from,
                 const std::vector<EngineHoursReading>& readings,
                 std::optional<double> hours_at_from) {
  const auto interval = parse_interval(interval_text);
  if (!interval) {
    return {std::nullopt,
            "No due date: the interval could not be read, so choose one on the "
            "calendar or edit the interval."};
  }
  if (interval->has_calendar_part()) {
    // Months and days are alternatives too ("every 30 days or monthly"): the
    // earlier comes first.
    if (interval->months == 0) return {advance(from, 0, interval->days), ""};
    if (interval->days == 0) return {advance(from, interval->months, 0), ""};
    return {CalendarDate{std::min(sys_days{advance(from, interval->months, 0)},
                                  sys_days{advance(from, 0, interval->days)})},
            ""};
  }

  // Hours only: estimate from how much the engine has been running lately.
  std::vector<EngineHoursReading> sorted = readings;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return sys_days{a.date} < sys_days{b.date}; });
  const CalendarDate one_year_on = advance(from, 12, 0);
  if (sorted.size() >= 2) {
    const EngineHoursReading& latest = sorted.back();
    const sys_days window_start = sys_days{latest.date} - days{365};
    auto first = std::find_if(sorted.begin(), sorted.end(),
                              [&](const auto& r) { return sys_days{r.date} >= window_start; });
    if (first == sorted.end() - 1 && first != sorted.begin()) --first;
    const double span_days =
        static_cast<double>((sys_days{latest.date} - sys_days{first->date}).count());
    const double run = latest.hours - first->hours;
    if (span_days >= 1 && run > 0) {
      const double per_day = run / span_days;
      sys_days due;
      if (hours_at_from && sys_days{latest.date} >= sys_days{from}) {
        const double remaining = interval->hours - std::max(0.0, latest.hours - *hours_at_from);
        due = sys_days{latest.date} +
              days{static_cast<int>(std::ceil(std::max(0.0, remaining) / per_day))};
      } else {
        due = sys_days{from} + days{static_cast<int>(std::ceil(interval->hours / per_day))};
      }
      const sys_days latest_allowed{advance(from, kLongestEstimateMonths, 0)};
      due = std::clamp(due, sys_days{from}, latest_allowed);
      return {CalendarDate{due}, "Due date estimated from the recorded engine hours (about " +
                                     one_decimal(per_day * 7) + " hours a week)."};
    }
  }
  return {one_year_on,
          "Due one year on until engine hours are recorded: this interval counts engine hours."};
}

}  // namespace keelory::server::maintenance
