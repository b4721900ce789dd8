/*
 * Checks that parsing accepts each real date in its one form and gives it back unchanged when
 * formatted, and that dates built from numbers stay within real days and years.
 */
#include "core/calendar_date.h"

#include <gtest/gtest.h>

using namespace keelory::server;
using namespace std::chrono;

namespace {

TEST(CalendarDate, OnlyRealDaysInTheirOneForm) {
  struct Good {
    const char* text;
    year_month_day date;
  };
  const Good good[] = {
      {"2024-09-03", 2024y / September / 3},      {"2024-02-29", 2024y / February / 29},
      {"2000-02-29", 2000y / February / 29},      {"1900-01-01", 1900y / January / 1},
      {"9999-12-31", year{9999} / December / 31},
  };
  for (const auto& g : good) {
    EXPECT_EQ(parse_calendar_date(g.text), g.date) << g.text;
    EXPECT_EQ(format_calendar_date(g.date), g.text);
  }
  // The bad texts cover days the month lacks, 1900 not being a leap year, years before 1900, wrong
  // field widths, extra characters, other separators and signs.
  for (const char* bad :
       {"2024-02-31",  "2023-02-29", "1900-02-29",  "2024-04-31",           "2024-13-01",
        "2024-00-10",  "2024-01-00", "1899-12-31",  "0000-01-01",           "24-09-03",
        "2024-9-03",   "2024-09-3",  "02024-09-03", "2024-09-03T10:00:00Z", "2024-09-03 ",
        " 2024-09-03", "2024/09/03", "2024-+9-03",  "2024-09-0x",           "",
        "03.09.2024"}) {
    EXPECT_FALSE(parse_calendar_date(bad)) << bad;
  }
}

TEST(CalendarDate, MadeFromNumbers) {
  EXPECT_EQ(make_calendar_date(2024, 2, 29), 2024y / February / 29);
  EXPECT_FALSE(make_calendar_date(2023, 2, 29));
  EXPECT_FALSE(make_calendar_date(2024, 0, 1));
  // Beyond what std::chrono keeps in a byte: 256 must not wrap round to 0.
  EXPECT_FALSE(make_calendar_date(2024, 257, 1));
  EXPECT_FALSE(make_calendar_date(2024, 1, 257));
  // 10000 needs five digits, which is above the last year, 9999.
  EXPECT_FALSE(make_calendar_date(10000, 1, 1));
  EXPECT_FALSE(make_calendar_date(-2024, 1, 1));
}

}  // namespace
