// What the invoice says was done.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "maintenance/invoices/rows.h"

namespace keelory::server::maintenance::invoices {

std::optional<std::string> find_description(const std::vector<Row>& rows);

}  // namespace keelory::server::maintenance::invoices
