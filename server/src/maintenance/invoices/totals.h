// The totals block: subtotals, VAT, the grand total.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "maintenance/invoices/rows.h"

namespace keelory::server::maintenance::invoices {

// A label as the rules read it: lower case, and letters kept apart from
// figures ("VAT20%" is read as "vat 20%", as OCR often runs them together).
std::string label_key(const std::string& label);

// How strongly a label names the grand total: 3 for "Total incl. VAT",
// "Grand total", "Total TTC"; 2 for a plain "Total"; 1 for "Amount due" or
// "Balance due"; 0 for anything else, subtotals, net and VAT lines included.
int total_rank(const std::string& label);

// Lines that belong to the totals and payment block rather than to the list
// of items.
bool totals_family(const std::string& label);

struct Amounted {
  std::string label;
  double amount = 0;
};

// The label and amount of a row whose last value is money.
std::optional<Amounted> amounted(const Row& row);

struct Total {
  double amount = 0;
  size_t row = 0;  // where it was read
};

// The grand total and the row it was read on.
std::optional<Total> find_total(const std::vector<Row>& rows);

}  // namespace keelory::server::maintenance::invoices
