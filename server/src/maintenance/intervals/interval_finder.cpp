/*
 * Finds service intervals across all pages: running heads and feet are gathered from every page
 * first, then each page's lines are split into units and fed in order to a fresh PageScan, so
 * heading and list state never carry over between pages, while one Finder and one findings vector
 * serve them all.
 */
#include "maintenance/interval_finder.h"

#include "maintenance/intervals/finder.h"
#include "maintenance/intervals/page_lines.h"
#include "maintenance/intervals/page_scan.h"
#include "maintenance/intervals/page_units.h"

namespace keelory::server::maintenance {

std::vector<IntervalFinding> find_service_intervals(const std::vector<docs::ExtractedPage>& pages) {
  std::vector<IntervalFinding> findings;
  intervals::Finder finder;
  auto running = intervals::running_lines(pages);
  for (const auto& page : pages) {
    intervals::PageScan scan(finder, page.number, findings);
    for (const intervals::Unit& unit :
         intervals::split_units(intervals::read_lines(page.text, running)))
      scan.read(unit);
  }
  return findings;
}

}  // namespace keelory::server::maintenance
