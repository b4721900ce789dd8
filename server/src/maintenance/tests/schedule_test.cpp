#include "maintenance/schedule.h"

#include <gtest/gtest.h>

using namespace keelory::server::maintenance;
using keelory::server::format_calendar_date;
using keelory::server::parse_calendar_date;

namespace {

CalendarDate date(const char* text) { return *parse_calendar_date(text); }

TEST(Schedule, CalendarDatesAreStrictAndMonthsKeepTheirEnds) {
  for (const char* bad : {"2026-02-30", "2026-13-01", "26-01-01", "2026-1-01", "03/04/2026",
                          "2026-01-01T00:00:00Z", ""}) {
    EXPECT_FALSE(parse_calendar_date(bad)) << bad;
  }
  EXPECT_EQ(date_part_of("2026-04-03T09:12:05Z"), date("2026-04-03"));
  EXPECT_EQ(to_long_date(date("2026-04-03")), "3 April 2026");

  struct Case {
    const char* from;
    int months;
    int days;
    const char* expected;
  };
  for (const auto& c : std::vector<Case>{{"2026-01-31", 1, 0, "2026-02-28"},
                                         {"2024-01-31", 1, 0, "2024-02-29"},
                                         {"2026-08-31", 6, 0, "2027-02-28"},
                                         {"2026-12-14", 12, 0, "2027-12-14"},
                                         {"2026-12-25", 0, 14, "2027-01-08"}}) {
    EXPECT_EQ(format_calendar_date(advance(date(c.from), c.months, c.days)), c.expected) << c.from;
  }
}

// Whichever comes first: the calendar's day, or the day the engine reaches
// the hours at the rate it has been running.
TEST(Schedule, NextDueIsTheCalendarDayOrTheHoursDayWhicheverComesFirst) {
  // 70 hours run in the 70 days to 12 March: an hour a day.
  const std::vector<EngineHoursReading> hour_a_day = {{date("2026-01-01"), 1000},
                                                      {date("2026-03-12"), 1070}};
  const std::vector<EngineHoursReading> idle = {{date("2025-03-12"), 1000},
                                                {date("2026-03-12"), 1000.5}};
  const std::vector<EngineHoursReading> one = {{date("2026-03-12"), 1070}};
  // The meter read 1200 when it was replaced on 31 January; the new one
  // read 10 then and 70 on 1 April: an hour a day across the change.
  const std::vector<EngineHoursReading> replaced = {{date("2026-01-01"), 1170},
                                                    {date("2026-01-31"), 1200},
                                                    {date("2026-01-31"), 10, true},
                                                    {date("2026-04-01"), 70}};
  struct Case {
    const char* why;
    const char* interval;
    const char* from;
    std::vector<EngineHoursReading> readings;
    std::optional<double> hours_at_from;
    std::optional<const char*> due;
    std::optional<double> due_hours;
    const char* note;  // in the note; "" for none
  };
  const std::vector<Case> cases = {
      {"calendar only", "Every 6 months", "2026-03-10", hour_a_day, {}, "2026-09-10", {}, ""},
      {"month end", "monthly", "2026-01-31", {}, {}, "2026-02-28", {}, ""},
      {"hours first", "Every 50 hours or annually", "2026-03-12", hour_a_day, 1070, "2026-05-01",
       1120, "before 12 March 2027 by the calendar"},
      {"months first", "Every 250 hours or 6 months", "2026-03-12", hour_a_day, 1070,
       "2026-09-12", 1320, "Due 12 September 2026 by the calendar"},
      {"no readings, both parts", "Every 50 hours or annually", "2026-03-12", {}, {},
       "2027-03-12", {}, "record engine hours"},
      {"no readings, hours only", "Every 100 hours", "2026-03-10", {}, {}, "2027-03-10", {},
       "Due one year on until engine hours are recorded"},
      {"one reading: due at a reading, no day yet", "Every 100 hours", "2026-03-12", one, {},
       "2027-03-12", 1170, "until a second reading"},
      {"one reading, both parts", "Every 100 hours or annually", "2026-03-12", one, {},
       "2027-03-12", 1170, "or at 1170 engine hours"},
      {"hours only at the rate", "Every 100 hours", "2026-03-12", hour_a_day, 1070, "2026-06-20",
       1170, "about 7 hours a week"},
      // Done on 1 February at 1030 hours: 40 of the 100 hours are already run.
      {"done before the latest reading", "Every 100 hours", "2026-02-01", hour_a_day, 1030,
       "2026-05-11", 1130, "about 11 May 2026"},
      {"past due by hours", "Every 50 hours or annually", "2026-01-01", hour_a_day, 1000,
       "2026-03-12", 1050, "before 1 January 2027"},
      {"idle engine: two years at most", "Every 100 hours", "2026-03-12", idle, {},
       "2028-03-12", 1100.5, "two years on"},
      // Done at 1180 on the old meter: due 100 running hours on, 20 of them
      // on the old meter and 80 on the new one from its 10: at 90, 21 April.
      {"meter replaced", "Every 100 hours", "2026-01-21", replaced, 1180, "2026-04-21", 90,
       "Due at 90 engine hours"},
      {"unreadable", "as required", "2026-03-10", hour_a_day, {}, std::nullopt, {},
       "could not be read"},
  };
  for (const auto& c : cases) {
    const DueDate due = next_due(c.interval, date(c.from), c.readings, c.hours_at_from);
    ASSERT_EQ(due.date.has_value(), c.due.has_value()) << c.why;
    if (c.due) {
      EXPECT_EQ(format_calendar_date(*due.date), *c.due) << c.why;
    }
    EXPECT_EQ(due.due_hours, c.due_hours) << c.why;
    if (std::string(c.note).empty()) {
      EXPECT_TRUE(due.note.empty()) << c.why << ": " << due.note;
    } else {
      EXPECT_NE(due.note.find(c.note), std::string::npos) << c.why << ": " << due.note;
    }
  }
}

}  // namespace
