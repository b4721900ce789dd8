// Stand-in for the local API server in the supervisor tests. Configured through
// its environment, since the host launches the server without arguments:
//   FAKE_API_PORT         port to listen on (127.0.0.1), default 8000
//   FAKE_API_DELAY_MS     wait this long before listening
//   FAKE_API_NEVER        when set, never listen
//   FAKE_API_REPORT       file to write "cwd\nPATH\n" into at start
//   FAKE_API_STOP_REPORT  file to write "stopped\n" into when asked to stop (SIGTERM)
//   FAKE_API_IGNORE_TERM  when set, ignore SIGTERM
// Exits by itself after two minutes so a forgotten one cannot linger.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// after winsock2.h
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

std::optional<std::string> env(const char* name) {
#ifdef _WIN32
  std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  value.resize(::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size));
  const std::u8string text = std::filesystem::path(value).u8string();
  return std::string(text.begin(), text.end());
#else
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

std::filesystem::path path_of(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string text_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::atomic<bool> stop_requested{false};

}  // namespace

int main() {
  if (const auto report = env("FAKE_API_REPORT")) {
    const std::filesystem::path temporary = path_of(*report + ".tmp");
    {
      std::ofstream out(temporary, std::ios::binary);
      out << text_of(std::filesystem::current_path()) << "\n"
          << env("PATH").value_or("<unset>") << "\n";
    }
    std::filesystem::rename(temporary, path_of(*report));
  }
#ifndef _WIN32
  if (env("FAKE_API_IGNORE_TERM")) {
    std::signal(SIGTERM, SIG_IGN);
  } else if (env("FAKE_API_STOP_REPORT")) {
    std::signal(SIGTERM, [](int) { stop_requested = true; });
  }
#endif
  std::this_thread::sleep_for(
      std::chrono::milliseconds(std::atoi(env("FAKE_API_DELAY_MS").value_or("0").c_str())));

#ifdef _WIN32
  WSADATA data{};
  ::WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET listener = INVALID_SOCKET;
#else
  int listener = -1;
#endif
  if (!env("FAKE_API_NEVER")) {
    const int port = std::atoi(env("FAKE_API_PORT").value_or("8000").c_str());
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
#ifdef _WIN32
    const BOOL yes = TRUE;
    ::setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
                 sizeof yes);
#else
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
      return 3;
    }
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!stop_requested && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (stop_requested) {
    if (const auto report = env("FAKE_API_STOP_REPORT")) {
      std::ofstream(path_of(*report), std::ios::binary) << "stopped\n";
    }
  }
#ifdef _WIN32
  if (listener != INVALID_SOCKET) ::closesocket(listener);
#else
  if (listener >= 0) ::close(listener);
#endif
  return 0;
}
