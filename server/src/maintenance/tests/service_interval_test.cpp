/*
 * Tests how free-text service intervals are parsed into a ServiceInterval of hours, days and
 * months, and the canonical text that ServiceInterval::to_text writes back. Every comparison goes
 * through show, which renders an optional interval as "Nh Nd Nm" or "none", so a failure prints
 * readable fields on both sides. The round-trip test ties the two halves together: the text
 * written for a non-zero interval must parse back to exactly the same three fields.
 */
#include "maintenance/service_interval.h"

#include <gtest/gtest.h>

#include <string>

namespace keelory::server::maintenance {
namespace {

// Builders for one- or two-part intervals; the aggregate order is hours, days, months, the same
// order show prints them in.
ServiceInterval hours(int h) { return ServiceInterval{h, 0, 0}; }
ServiceInterval days(int d) { return ServiceInterval{0, d, 0}; }
ServiceInterval months(int m) { return ServiceInterval{0, 0, m}; }
ServiceInterval hours_or_months(int h, int m) { return ServiceInterval{h, 0, m}; }

// An empty optional prints "none", so a failed parse never equals any expected interval, not even
// the all-zero one.
std::string show(const std::optional<ServiceInterval>& interval) {
  if (!interval) return "none";
  return std::to_string(interval->hours) + "h " + std::to_string(interval->days) + "d " +
         std::to_string(interval->months) + "m";
}

// Each text must parse to exactly these fields. For example, "every 1.5 years" gives 18 months,
// "every 200-250 hours" takes the range's start of 200, and running-in hours before "then" are
// ignored.
TEST(ParseInterval, ReadsWhatManualsAndOwnersWrite) {
  struct Case {
    const char* text;
    ServiceInterval expected;
  } cases[] = {
      // Words that are an interval on their own, in any case.
      {"monthly", months(1)},
      {"Monthly", months(1)},
      {"ANNUALLY", months(12)},
      {"yearly", months(12)},
      {"every year", months(12)},
      {"weekly", days(7)},
      {"daily", days(1)},
      {"quarterly", months(3)},
      {"fortnightly", days(14)},
      {"biannually", months(6)},
      {"bi-annually", months(6)},
      {"semi-annually", months(6)},
      {"half yearly", months(6)},
      {"6-monthly", months(6)},
      {"twice a year", months(6)},
      {"three times a year", months(4)},
      {"once a week", days(7)},
      {"biennially", months(24)},
      // Amounts in digits and in words, with and without "every".
      {"every 6 months", months(6)},
      {"every six months", months(6)},
      {"every two years", months(24)},
      {"every twenty-four months", months(24)},
      {"every other year", months(24)},
      {"once every two years", months(24)},
      {"every 2 weeks", days(14)},
      {"12 months", months(12)},
      {"1 year", months(12)},
      {"every 1.5 years", months(18)},
      {"every 250 hours", hours(250)},
      {"250 h", hours(250)},
      {"250 hrs", hours(250)},
      {"250hrs", hours(250)},
      {"250 engine hours", hours(250)},
      {"every 1,000 hours", hours(1000)},
      {"every 1.000 hours", hours(1000)},
      {"every 200-250 hours", hours(200)},  // a range reads at its start
      {"every 6 to 12 months", months(6)},
      {"at least every 6 months", months(6)},
      // Hours and calendar time together.
      {"250 hours / 12 months", hours_or_months(250, 12)},
      {"250 hrs / 1 year", hours_or_months(250, 12)},
      {"every 50 hours or annually, whichever comes first", hours_or_months(50, 12)},
      {"Every 100 hours (or 12 months, whichever comes first)", hours_or_months(100, 12)},
      {"every 3 months or 14 days", ServiceInterval{0, 14, 3}},
      // The first of two amounts of one kind is the interval.
      {"12 months / 1 year", months(12)},
      // Running-in hours are a single moment, not the interval.
      {"after the first 20 hours, then every 100 hours", hours(100)},
  };
  // Streaming the text names the failing input among the many cases.
  for (const auto& c : cases) {
    EXPECT_EQ(show(parse_interval(c.text)), show(c.expected)) << c.text;
  }
}

// Each of these texts must parse to nothing, including ones that hold a number but no repeating
// span, such as a date, a distance, a one-off "after 50 hours", or a fraction of an hour.
TEST(ParseInterval, GivesNothingForTextWithoutAnInterval) {
  const char* texts[] = {
      "",
      "   ",
      "as required",
      "As Required",
      "every season",
      "check",
      "every",
      "hours",
      "250",
      "the first 500 hours",
      "after 50 hours",
      "within 12 months",
      "Range: 400 nautical miles",
      "2023-05-12",
      "every 0 hours",
      "every 30 minutes",
      "every 1.5 hours",       // not a whole number of hours
      "twice a month",         // not a whole number of months
      "every 99999999 hours",  // a serial number, not a span
  };
  // The quotes make blank and whitespace-only inputs visible in a failure message.
  for (const char* text : texts)
    EXPECT_EQ(show(parse_interval(text)), "none") << '"' << text << '"';
}

// Single-word forms such as "Monthly", "Annually", "Daily" and "Weekly" are used where they exist.
// Combined parts come in the order hours, months, days, joined by commas and a final "or",
// followed by "whichever comes first". An all-zero interval gives an empty string.
TEST(ServiceIntervalText, UsesTheCanonicalWords) {
  struct Case {
    ServiceInterval interval;
    const char* text;
  } cases[] = {
      {months(1), "Monthly"},
      {months(12), "Annually"},
      {months(6), "Every 6 months"},
      {months(3), "Every 3 months"},
      {months(18), "Every 18 months"},
      {months(24), "Every 2 years"},
      {days(1), "Daily"},
      {days(7), "Weekly"},
      {days(14), "Every 14 days"},
      {hours(1), "Every hour"},
      {hours(250), "Every 250 hours"},
      {hours_or_months(250, 24), "Every 250 hours or 2 years, whichever comes first"},
      {hours_or_months(50, 12), "Every 50 hours or annually, whichever comes first"},
      {hours_or_months(100, 6), "Every 100 hours or 6 months, whichever comes first"},
      {ServiceInterval{0, 14, 3}, "Every 3 months or 14 days, whichever comes first"},
      {ServiceInterval{250, 7, 12}, "Every 250 hours, annually or weekly, whichever comes first"},
      {ServiceInterval{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.interval.to_text(), c.text) << show(c.interval);
}

// Sweeps 6 × 7 × 11 = 462 combinations, 461 once the all-zero one is skipped. Values such as 13
// months and 365 days must round-trip as they are, without being folded into years.
TEST(ServiceIntervalText, ReadsBackAsTheSameInterval) {
  for (int h : {0, 1, 2, 50, 250, 1000}) {
    for (int d : {0, 1, 2, 7, 14, 30, 365}) {
      for (int m : {0, 1, 3, 6, 11, 12, 13, 18, 24, 36, 120}) {
        ServiceInterval interval{h, d, m};
        // The all-zero interval writes "", which parses to none, so it cannot round-trip.
        if (h == 0 && d == 0 && m == 0) continue;
        EXPECT_EQ(show(parse_interval(interval.to_text())), show(interval)) << interval.to_text();
      }
    }
  }
}

}  // namespace
}  // namespace keelory::server::maintenance
