#pragma once

#include <cstdint>
#include <string>

namespace keelory::server {

// A byte count for display in megabytes: "0 MB", "12.4 MB" (one decimal,
// dropped when it is zero).
std::string format_megabytes(std::int64_t bytes);

}  // namespace keelory::server
