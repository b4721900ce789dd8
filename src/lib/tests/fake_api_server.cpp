// Stand-in for the local API server in the supervisor tests. Configured through
// its environment, since the host launches the server without arguments:
//   FAKE_API_PORT      port to listen on (127.0.0.1), default 8000
//   FAKE_API_DELAY_MS  wait this long before listening
//   FAKE_API_NEVER     when set, never listen
//   FAKE_API_REPORT    file to write "cwd\nPATH\n" into at start
// Exits by itself after two minutes so a forgotten one cannot linger.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

int main() {
  const auto env = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value ? value : "";
  };
  if (const std::string report = env("FAKE_API_REPORT"); !report.empty()) {
    const std::string temporary = report + ".tmp";
    {
      std::ofstream out(temporary);
      out << std::filesystem::current_path().string() << "\n"
          << (std::getenv("PATH") ? env("PATH") : std::string("<unset>")) << "\n";
    }
    std::filesystem::rename(temporary, report);
  }
  const auto delay = std::atoi(env("FAKE_API_DELAY_MS").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(delay));

  int listener = -1;
  if (env("FAKE_API_NEVER").empty()) {
    const std::string port_text = env("FAKE_API_PORT");
    const int port = port_text.empty() ? 8000 : std::atoi(port_text.c_str());
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
      return 3;
    }
  }
  std::this_thread::sleep_for(std::chrono::minutes(2));
  if (listener >= 0) ::close(listener);
  return 0;
}
