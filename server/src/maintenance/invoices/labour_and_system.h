// Labour among the items, and the system the work was on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace keelory::server::maintenance::invoices {

// Time charged rather than a part: "Labour: annual engine service",
// "Labor: 2.5 hrs @ £65", "Fitting labour", or a bare "2.5 h" left of a
// labour line whose words went to another cell.
bool is_labour(const std::string& item);

// The words of each system, as invoices name the work and the parts. The
// system mentioned most wins; a tie names none (the user picks).
std::optional<std::string> find_system(const std::optional<std::string>& description,
                                       const std::vector<std::string>& parts);

}  // namespace keelory::server::maintenance::invoices
