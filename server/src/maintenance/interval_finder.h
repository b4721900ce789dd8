#pragma once

#include <string>
#include <vector>

#include "docs/extraction.h"
#include "maintenance/service_interval.h"

namespace keelory::server::maintenance {

// One maintenance interval found in a manual's text.
struct IntervalFinding {
  std::string task;      // short name of the work, e.g. "Replace raw-water pump impeller"
  std::string sentence;  // the manual's own sentence (or table row) it was read from
  ServiceInterval interval;
  std::string heading;  // the nearest section heading above it on the page; may be empty
  int page = 0;         // page number of the sentence
};

// Finds the service intervals a manual states, page by page: sentences such
// as "Replace the impeller every 250 hours", "Inspect anodes annually",
// "Change the oil every 50 hours or annually, whichever comes first", and rows
// of service-interval tables ("Engine oil and filter | 250 h | 12 months").
// Hours that are not an interval are not findings ("250 hours of fuel at
// cruising speed", "the warranty covers 500 hours"). One finding per distinct
// (task, interval) on a page, in reading order.
std::vector<IntervalFinding> find_service_intervals(const std::vector<docs::ExtractedPage>& pages);

}  // namespace keelory::server::maintenance
