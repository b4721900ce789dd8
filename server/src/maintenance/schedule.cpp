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

std::string one_decimal(double value) {
  const long tenths = std::lround(value * 10);
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "");
}

}  // namespace

std::string hours_text(double hours) { return one_decimal(hours); }

std::optional<CalendarDate> date_part_of(std::string_view iso_text) {
  if (iso_text.size() < 10) return std::nullopt;
  if (iso_text.size() > 10 && iso_text[10] != 'T' && iso_text[10] != ' ') return std::nullopt;
  return parse_calendar_date(iso_text.substr(0, 10));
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

namespace {

// The readings on one scale of running hours since the first: a new meter
// carries on from the last reading of the one it replaced (the hours run in
// between were not read, so they count as none).
struct HoursTimeline {
  struct Point {
    sys_days date;
    double total;   // on the running scale
    double offset;  // running scale minus the reading of the meter fitted then
  };
  std::vector<Point> points;  // oldest first

  explicit HoursTimeline(std::vector<EngineHoursReading> readings) {
    std::stable_sort(readings.begin(), readings.end(), [](const auto& a, const auto& b) {
      return sys_days{a.date} < sys_days{b.date};
    });
    double offset = 0;
    for (const auto& r : readings) {
      if (r.new_meter && !points.empty()) offset = points.back().total - r.hours;
      points.push_back({sys_days{r.date}, r.hours + offset, offset});
    }
  }

  // Where the count of a task dated `day` starts: the first reading of that
  // day (the hours run later that day come after it), else the last before.
  const Point* start_of(sys_days day) const {
    const Point* found = nullptr;
    for (const auto& p : points) {
      if (p.date > day || (found && found->date == day)) break;
      found = &p;
    }
    return found;
  }

  // Hours run a day, from the readings of the year to the latest; none
  // unless they span a day or more and show the engine running.
  std::optional<double> rate() const {
    if (points.size() < 2) return std::nullopt;
    const Point& latest = points.back();
    const sys_days window_start = latest.date - days{365};
    auto first = std::find_if(points.begin(), points.end(),
                              [&](const Point& p) { return p.date >= window_start; });
    if (first == points.end() - 1 && first != points.begin()) --first;
    const double span = static_cast<double>((latest.date - first->date).count());
    const double run = latest.total - first->total;
    if (span < 1 || run <= 0) return std::nullopt;
    return run / span;
  }
};

std::string use_text(double per_day) {
  return "at the recorded use (about " + one_decimal(per_day * 7) + " hours a week)";
}

}  // namespace

DueDate next_due(std::string_view interval_text, CalendarDate from,
                 const std::vector<EngineHoursReading>& readings,
                 std::optional<double> hours_at_from) {
  const auto interval = parse_interval(interval_text);
  if (!interval) {
    return {std::nullopt, std::nullopt,
            "No due date: the interval could not be read, so choose one on the "
            "calendar or edit the interval."};
  }
  std::optional<CalendarDate> by_calendar;
  if (interval->has_calendar_part()) {
    // Months and days are alternatives too ("every 30 days or monthly"): the
    // earlier comes first.
    if (interval->months == 0) {
      by_calendar = advance(from, 0, interval->days);
    } else if (interval->days == 0) {
      by_calendar = advance(from, interval->months, 0);
    } else {
      by_calendar = CalendarDate{std::min(sys_days{advance(from, interval->months, 0)},
                                          sys_days{advance(from, 0, interval->days)})};
    }
  }
  if (!interval->has_hours_part()) return {by_calendar, std::nullopt, ""};

  const HoursTimeline timeline(readings);
  const auto* at_from = timeline.start_of(sys_days{from});
  std::optional<double> due_total;  // on the running scale
  if (hours_at_from) {
    due_total = *hours_at_from + (at_from ? at_from->offset : 0) + interval->hours;
  } else if (at_from) {
    due_total = at_from->total + interval->hours;
  }
  std::optional<double> due_hours;
  if (due_total) due_hours = *due_total - timeline.points.back().offset;
  const std::string hours_words =
      due_hours ? "at " + hours_text(*due_hours) + " engine hours"
                : "after " + std::to_string(interval->hours) + " engine hours";

  const auto per_day = timeline.rate();
  if (!per_day) {
    if (by_calendar) {
      return {by_calendar, due_hours,
              "Due " + to_long_date(*by_calendar) + " by the calendar, or " + hours_words +
                  " if the engine gets there first" +
                  (timeline.points.empty()
                       ? ": record engine hours to follow them."
                       : "; two readings a day or more apart date that too.")};
    }
    const CalendarDate one_year_on = advance(from, 12, 0);
    if (timeline.points.empty()) {
      return {one_year_on, std::nullopt,
              "Due one year on until engine hours are recorded: this interval counts engine "
              "hours."};
    }
    return {one_year_on, due_hours,
            "Due " + hours_words + "; dated one year on until a second reading, a day or more " +
                "later, shows how much the engine runs."};
  }

  const auto& latest = timeline.points.back();
  sys_days by_hours =
      due_total ? latest.date + days{static_cast<int>(
                                    std::ceil(std::max(0.0, *due_total - latest.total) / *per_day))}
                : sys_days{from} + days{static_cast<int>(std::ceil(interval->hours / *per_day))};
  by_hours = std::max(by_hours, sys_days{from});
  if (by_calendar) {
    if (by_hours < sys_days{*by_calendar}) {
      return {CalendarDate{by_hours}, due_hours,
              "Due " + hours_words + ", about " + to_long_date(CalendarDate{by_hours}) + " " +
                  use_text(*per_day) + ": before " + to_long_date(*by_calendar) +
                  " by the calendar, whichever comes first."};
    }
    return {by_calendar, due_hours,
            "Due " + to_long_date(*by_calendar) + " by the calendar: the engine reaches " +
                (due_hours ? hours_text(*due_hours) + " hours" : "the hours") + " later " +
                use_text(*per_day) + ", whichever comes first."};
  }
  // An engine that hardly runs still wants looking at.
  const sys_days latest_allowed{advance(from, kLongestEstimateMonths, 0)};
  if (by_hours > latest_allowed) {
    return {CalendarDate{latest_allowed}, due_hours,
            "Due " + hours_words + "; dated two years on, as the engine hardly runs " +
                use_text(*per_day) + "."};
  }
  return {CalendarDate{by_hours}, due_hours,
          "Due " + hours_words + ", about " + to_long_date(CalendarDate{by_hours}) + " " +
              use_text(*per_day) + "."};
}

}  // namespace keelory::server::maintenance
