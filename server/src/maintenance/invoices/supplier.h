// Who issued the invoice.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "maintenance/invoices/rows.h"

namespace keelory::server::maintenance::invoices {

// A line that is only an invoice's title: "Invoice", "Tax invoice", "Sales receipt".
bool is_title(const std::string& text);

// A line that opens the customer's address block: "Bill to:", "Customer".
bool starts_customer_block(const std::string& text);

std::optional<std::string> find_supplier(const std::vector<Row>& rows);

}  // namespace keelory::server::maintenance::invoices
