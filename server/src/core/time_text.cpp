/*
 * Turns the system clock into whole Unix seconds and formats seconds as UTC ISO 8601 text through
 * gmtime_r and strftime.
 */
#include "core/time_text.h"

#include <ctime>

namespace keelory::server {

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string iso8601_utc(std::int64_t unix_seconds) {
  const std::time_t time = static_cast<std::time_t>(unix_seconds);
  std::tm parts{};
  gmtime_r(&time, &parts);
  // The 20 characters and terminator of "YYYY-MM-DDTHH:MM:SSZ" fit with room to spare.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string iso8601_now() { return iso8601_utc(unix_now()); }

}  // namespace keelory::server
