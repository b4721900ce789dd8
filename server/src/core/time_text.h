#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace keelory::server {

// Seconds since 1970 (UTC) now.
std::int64_t unix_now();

// ISO 8601 UTC text with seconds, e.g. "2024-09-03T07:05:09Z".
std::string iso8601_utc(std::int64_t unix_seconds);
std::string iso8601_now();

}  // namespace keelory::server
