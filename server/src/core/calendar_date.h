#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace keelory::server {

// A calendar date is a real day of the years 1900 to 9999: 2024-02-29 is one,
// 2023-02-29 and 2024-02-31 are not. Earlier years are typing slips in a boat's
// records, and later ones cannot be written in four digits.

// "2024-09-03" exactly: four, two and two digits with '-' between them and
// nothing else before or after. nullopt for anything else.
std::optional<std::chrono::year_month_day> parse_calendar_date(std::string_view text);

// The date of those numbers, or nullopt when they name no day.
std::optional<std::chrono::year_month_day> make_calendar_date(int year, unsigned month,
                                                              unsigned day);

// "2024-09-03". `date` must be a date as above.
std::string format_calendar_date(std::chrono::year_month_day date);

}  // namespace keelory::server
