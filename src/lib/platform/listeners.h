#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace keelory_ai_desktop_lib::platform {

// Who holds a TCP socket listening for connections to 127.0.0.1:port (bound to
// the loopback address or to every address).

// Whether the process `id` holds such a socket itself. Where the system does
// not say who holds a socket (Windows under Wine), any holder counts.
bool process_listens_on(unsigned long id, std::uint16_t port) noexcept;

struct ListeningProcess {
  unsigned long id = 0;
  std::string name;  // the program's short name, e.g. "keelory-api"
};

// The process that holds such a socket, when this process may see it (on
// Linux: a process of the same user). None when nothing listens or the
// holder cannot be seen.
std::optional<ListeningProcess> loopback_listener(std::uint16_t port) noexcept;

}  // namespace keelory_ai_desktop_lib::platform
