#include <winsock2.h>
#include <ws2tcpip.h>

#include "loopback.h"

namespace keelory_ai_desktop_lib::platform {

namespace {

// Winsock, started once for the life of the process.
bool winsock_ready() {
  // The static is set once, on the first call. If WSAStartup fails, the result stays false for the
  // life of the process and startup is not retried.
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

class Socket {
 public:
  Socket()
      : socket_(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)) {}
  ~Socket() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

}  // namespace

bool can_connect_loopback(std::uint16_t port) noexcept {
  if (!winsock_ready()) return false;
  Socket socket;
  if (socket.get() == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  // Only a completed connect gives true. A refusal or any other error gives false.
  return ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace keelory_ai_desktop_lib::platform
