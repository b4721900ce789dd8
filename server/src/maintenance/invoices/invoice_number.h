// The invoice's number or reference.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "maintenance/invoices/rows.h"

namespace keelory::server::maintenance::invoices {

// A token without the punctuation that closes it ("INV-12." -> "INV-12").
std::string strip_trailing_punct(std::string token);

std::optional<std::string> find_invoice_number(const std::vector<Row>& rows);

}  // namespace keelory::server::maintenance::invoices
