#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "loopback.h"

namespace keelory_ai_desktop_lib::platform {

namespace {

class Socket {
 public:
  // SOCK_CLOEXEC keeps the descriptor out of programs this process starts by exec.
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool can_connect_loopback(std::uint16_t port) noexcept {
  Socket socket;
  if (socket.fd() < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int result = 0;
  // The call is repeated only when a signal interrupts it. Any other failure, such as a refused
  // connection, returns false.
  do {
    result = ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace keelory_ai_desktop_lib::platform
