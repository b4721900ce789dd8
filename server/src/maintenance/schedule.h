#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/calendar_date.h"
#include "maintenance/service_interval.h"

namespace keelory::server::maintenance {

// A day as the records and the schedule name it; read, checked and written
// by core/calendar_date.h.
using CalendarDate = std::chrono::year_month_day;

// "1250" or "1250.5": engine hours as the meter shows them.
std::string hours_text(double hours);

// The calendar date at the start of an ISO 8601 date or date-time text.
std::optional<CalendarDate> date_part_of(std::string_view iso_text);
// "3 April 2026", as citations and notes name a day.
std::string to_long_date(CalendarDate date);
// Today on this machine's calendar: the local server runs beside its user.
CalendarDate local_today();

// `date` moved on by whole months (the day kept, or the month's last day when
// the month is shorter: 31 January + 1 month is 28 or 29 February) and days.
CalendarDate advance(CalendarDate date, int months, int days);

// A reading of the engine-hours meter. `new_meter`: the first reading of a
// meter fitted in place of the one before, so it may read less than that one.
struct EngineHoursReading {
  CalendarDate date;
  double hours = 0;
  bool new_meter = false;
};

// When a task is next due, and in what words the user is told how that was
// decided when it was not simply read off the calendar.
struct DueDate {
  std::optional<CalendarDate> date;  // none when the interval cannot be read
  // For an interval that counts engine hours: the reading of the meter now
  // fitted at which the task is due. None when no reading tells where the
  // count starts.
  std::optional<double> due_hours;
  std::string note;  // empty when the date follows from the calendar interval alone
};

// The scheduling rule. `from` is the day the interval starts counting (the
// day the task was done, or accepted when it never was); `hours_at_from` the
// meter reading of that day, when one was recorded (else the first reading
// of that day, or the last before, stands for it). `readings` in any order.
// - A calendar interval is due that long after `from`.
// - An hours interval is due at `hours_at_from` + its hours (`due_hours`),
//   and on the day the engine, running at its recorded rate (the readings of
//   the last year, across a replaced meter), gets there. Without two readings
//   a day or more apart that show it running there is no such day.
// - "250 hours or 2 years" is due on the earlier of the two days (whichever
//   comes first); without a rate, on the calendar day. Hours alone without a
//   rate: one year after `from`; with one, at most two years on.
// - An interval that cannot be read has no due date.
// The note says which of these decided the date, for every interval that
// counts hours or cannot be read.
DueDate next_due(std::string_view interval_text, CalendarDate from,
                 const std::vector<EngineHoursReading>& readings,
                 std::optional<double> hours_at_from = std::nullopt);

}  // namespace keelory::server::maintenance
