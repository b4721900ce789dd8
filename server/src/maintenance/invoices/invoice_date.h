// The invoice's own date, among the others it prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "maintenance/invoices/rows.h"

namespace keelory::server::maintenance::invoices {

// The date labelled most plainly as the invoice's, as "yyyy-MM-dd".
std::optional<std::string> find_date(const std::vector<Row>& rows);

}  // namespace keelory::server::maintenance::invoices
