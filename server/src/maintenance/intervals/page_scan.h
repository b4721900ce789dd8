// One page read unit by unit, with the heading and list it is under.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "maintenance/interval_finder.h"
#include "maintenance/intervals/finder.h"
#include "maintenance/intervals/page_units.h"

namespace keelory::server::maintenance::intervals {

// Keeps one page's reading state. The finder and the output vector are held by reference and must
// outlive the scan.
class PageScan {
 public:
  PageScan(Finder& finder, int page, std::vector<IntervalFinding>& out)
      : finder_(finder), page_(page), out_(out) {}

  void read(const Unit& unit);

 private:
  std::optional<ServiceInterval> list_heading(std::string_view text);
  bool list_entry(const Unit& unit);
  void add(const std::vector<Found>& found, const std::string& sentence, bool table_row = false);

  Finder& finder_;
  int page_;
  std::vector<IntervalFinding>& out_;
  // Starts empty, so findings before the page's first heading carry an empty heading.
  std::string heading_;
  // Set by a list heading and cleared by any unit that does not continue the list.
  std::optional<ServiceInterval> list_interval_;
  // Belongs to one scan only, so repeats across pages are not removed here.
  std::unordered_set<std::string> seen_;
};

}  // namespace keelory::server::maintenance::intervals
