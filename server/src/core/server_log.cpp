#include "core/server_log.h"

#include <unistd.h>

#include <mutex>
#include <string>

namespace keelory::server {

void log_line(std::string_view text) {
  static std::mutex mutex;
  std::string line = "[keelory-api] ";
  line.append(text);
  line += '\n';
  std::lock_guard lock(mutex);
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace keelory::server
