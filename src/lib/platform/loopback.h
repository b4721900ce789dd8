#pragma once

#include <cstdint>

namespace keelory_ai_desktop_lib::platform {

// Opens a TCP connection to 127.0.0.1:port with an ordinary blocking connect
// and closes it at once. True when something accepted the connection.
bool can_connect_loopback(std::uint16_t port) noexcept;

}  // namespace keelory_ai_desktop_lib::platform
