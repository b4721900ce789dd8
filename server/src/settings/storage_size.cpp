/*
 * Formats a byte count as megabytes for display.
 */
#include "settings/storage_size.h"

#include <cmath>
#include <cstdio>

namespace keelory::server {

std::string format_megabytes(std::int64_t bytes) {
  // Rounding to tenths first makes 0.97 MB give 10 tenths, printed "1 MB" rather than "1.0 MB".
  const double tenths = std::round(static_cast<double>(bytes) / (1024.0 * 1024.0) * 10.0);
  char text[32];
  if (std::fmod(tenths, 10.0) == 0.0) {
    std::snprintf(text, sizeof text, "%.0f MB", tenths / 10.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", tenths / 10.0);
  }
  return text;
}

}  // namespace keelory::server
