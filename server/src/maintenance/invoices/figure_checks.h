#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "maintenance/invoices/items.h"
#include "maintenance/invoices/rows.h"
#include "maintenance/invoices/totals.h"

namespace keelory::server::maintenance::invoices {

// OCR misreads figures (a pound sign read as 8, a 3 as 8) in ways no format
// rule can see, so a total or a list of items recognised from an image is
// only kept when the invoice's own arithmetic agrees with it.

struct Sums {
  std::optional<double> subtotal;                 // the last net or subtotal line
  std::optional<double> tax;                      // the last VAT or tax line
  std::vector<std::pair<size_t, double>> totals;  // every other total, due or paid line
};

Sums sums_of(const std::vector<Row>& rows);

bool total_adds_up(const Total& total, const Sums& sums, const std::vector<Item>& items);

bool items_add_up(const std::vector<Item>& items, const Sums& sums,
                  const std::optional<Total>& total);

}  // namespace keelory::server::maintenance::invoices
