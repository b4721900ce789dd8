#include "maintenance/schedule.h"

#include <gtest/gtest.h>

using namespace keelory::server::maintenance;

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
    EXPECT_EQ(to_iso_date(advance(date(c.from), c.months, c.days)), c.expected) << c.from;
  }
}

TEST(Schedule, NextDueFollowsTheCalendarPartElseTheEngineHours) {
  // 70 hours run in the 70 days to 12 March: an hour a day.
  const std::vector<EngineHoursReading> readings = {{date("2026-01-01"), 1000},
                                                    {date("2026-03-12"), 1070}};
  const std::vector<EngineHoursReading> idle = {{date("2025-03-12"), 1000},
                                                {date("2026-03-12"), 1000.5}};
  struct Case {
    const char* interval;
    const char* from;
    std::vector<EngineHoursReading> readings;
    std::optional<double> hours_at_from;
    std::optional<const char*> due;
    const char* note;  // in the note; "" for none
  };
  const std::vector<Case> cases = {
      {"Every 6 months", "2026-03-10", {}, {}, "2026-09-10", ""},
      {"monthly", "2026-01-31", {}, {}, "2026-02-28", ""},
      {"Every 250 hours or 2 years, whichever comes first",
       "2026-03-10",
       readings,
       {},
       "2028-03-10",
       ""},
      {"Every 100 hours", "2026-03-10", {}, {}, "2027-03-10", "one year on"},
      {"Every 100 hours", "2026-03-12", readings, 1070, "2026-06-20", "about 7 hours a week"},
      // Done on 1 February at 1030 hours: 40 of the 100 hours are already run.
      {"Every 100 hours", "2026-02-01", readings, 1030, "2026-05-11", "engine hours"},
      {"Every 100 hours", "2026-03-12", idle, {}, "2028-03-12", "engine hours"},
      {"as required", "2026-03-10", readings, {}, std::nullopt, "could not be read"},
  };
  for (const auto& c : cases) {
    const DueDate due = next_due(c.interval, date(c.from), c.readings, c.hours_at_from);
    ASSERT_EQ(due.date.has_value(), c.due.has_value()) << c.interval;
    if (c.due) {
      EXPECT_EQ(to_iso_date(*due.date), *c.due) << c.interval << " from " << c.from;
    }
    if (std::string(c.note).empty()) {
      EXPECT_TRUE(due.note.empty()) << c.interval << ": " << due.note;
    } else {
      EXPECT_NE(due.note.find(c.note), std::string::npos) << c.interval << ": " << due.note;
    }
  }
}

}  // namespace
