// Dates in the forms invoices write them.
#pragma once

#include <string>
#include <vector>

namespace keelory::server::maintenance::invoices {

struct FoundDate {
  std::string iso;
  size_t begin = 0;
  size_t end = 0;
};

// Every date in the text, in the forms invoices write them. Numbers are read
// day first (03/04/2026 is 3 April); month first only when day first is
// impossible (04/15/2026).
std::vector<FoundDate> find_dates(const std::string& text);

}  // namespace keelory::server::maintenance::invoices
