#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keelory::server::maintenance {

// How often a piece of maintenance recurs: by calendar time, by engine
// hours, or both ("every 250 hours or 2 years, whichever comes first").
// A zero part is absent; at least one part is set in a parsed interval.
struct ServiceInterval {
  int hours = 0;   // engine (running) hours
  int days = 0;    // calendar days ("weekly" is 7, "daily" 1)
  int months = 0;  // calendar months ("annually" is 12, "every two years" 24)

  bool has_calendar_part() const { return days > 0 || months > 0; }
  bool has_hours_part() const { return hours > 0; }

  // The interval in plain words, e.g. "Every 250 hours or 2 years, whichever
  // comes first", "Every 6 months", "Annually", "Monthly", "Every 100 hours".
  // parse_interval(to_text()) gives the same interval back.
  std::string to_text() const;

  bool operator==(const ServiceInterval&) const = default;
};

// Reads an interval written in free text, as manuals and users write them:
// "monthly", "annually", "yearly", "weekly", "every 6 months", "every two
// years", "every 250 hours", "250 h", "250 hrs / 12 months", "every 50 hours
// or annually, whichever comes first", "12 months", "1 year". Case and extra
// words ("at least", "(whichever comes first)") do not matter. nullopt when no
// interval can be read (the empty text, "as required", "check").
std::optional<ServiceInterval> parse_interval(std::string_view text);

}  // namespace keelory::server::maintenance
