// The items an invoice lists, with their amounts.
#pragma once

#include <string>
#include <vector>

#include "maintenance/invoices/rows.h"

namespace keelory::server::maintenance::invoices {

struct Item {
  std::string text;
  double amount = 0;
  bool ocr = false;
};

// The rows between the table's heading and its totals that end in an amount.
std::vector<Item> find_items(const std::vector<Row>& rows);

}  // namespace keelory::server::maintenance::invoices
