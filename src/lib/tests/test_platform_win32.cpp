/*
 * Windows versions of the same test helpers, using Winsock, the wide-character environment and
 * process functions, and copies in place of links. Winsock is started lazily, once, by the first
 * Listener. Process checks open a handle by id and wait on it, so unlike waitpid they work for
 * processes that are not children.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
// after winsock2.h
#include <windows.h>

#include <random>

#include "platform/wide_win32.h"
#include "test_platform.h"
#include "utf8.h"

namespace keelory_ai_desktop_lib::test {

namespace {

bool winsock_ready() {
  // A function-local static runs WSAStartup once, even with several threads, and keeps its result
  // for every later Listener.
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace

// WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of started programs. If Winsock could not start,
// the socket is INVALID_SOCKET and ok_ stays false.
Listener::Listener(std::uint16_t port)
    : socket_(static_cast<std::intptr_t>(
          winsock_ready() ? ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                         WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)
                          : INVALID_SOCKET)) {
  const auto socket = static_cast<SOCKET>(socket_);
  if (socket == INVALID_SOCKET) return;
  // Exclusive, as a real server's would be: a second bind to the port fails.
  const BOOL yes = TRUE;
  ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  ok_ = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(socket, 16) == 0;
}

Listener::~Listener() {
  const auto socket = static_cast<SOCKET>(socket_);
  if (socket != INVALID_SOCKET) ::closesocket(socket);
}

unsigned long current_process_id() { return ::GetCurrentProcessId(); }

// Two copies are updated: the Win32 environment block, which CreateProcess hands to children, and
// the C runtime's copy, which getenv reads. This keeps both views in agreement. An empty value
// given to _wputenv_s removes the variable.
void set_environment(const char* name, const std::optional<std::string>& value) {
  const std::wstring wide_name = platform::to_wide(name);
  if (value) {
    const std::wstring wide_value = platform::to_wide(*value);
    ::SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
    ::_wputenv_s(wide_name.c_str(), wide_value.c_str());
  } else {
    ::SetEnvironmentVariableW(wide_name.c_str(), nullptr);
    ::_wputenv_s(wide_name.c_str(), L"");
  }
}

std::optional<std::string> environment(const char* name) {
  const std::wstring wide_name = platform::to_wide(name);
  // Called with no buffer, it returns the size needed including the terminating null; zero means
  // the variable does not exist.
  const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  // The second call returns the length without the null, so the resize drops the terminator.
  value.resize(::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size));
  return platform::from_wide(value);
}

std::filesystem::path make_temporary_folder(const std::string& stem) {
  std::random_device random;
  for (;;) {
    const auto folder = std::filesystem::temp_directory_path() /
                        utf8::path_from_text(stem + "-" + std::to_string(random()));
    if (std::filesystem::create_directory(folder)) return folder;
  }
}

// Built beside the test program.
std::filesystem::path fake_api_program() {
  // 32768 wide characters leaves room for the longest extended-length path; a null module handle
  // means the running test program.
  std::wstring module(32768, L'\0');
  module.resize(::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size())));
  return std::filesystem::path(module).parent_path() / L"keelory-fake-api.exe";
}

// A copy: links need a privilege that a user's account does not have.
void install_program(const std::filesystem::path& program, const std::filesystem::path& as) {
  // copy_file with default options fails if the target already exists.
  std::filesystem::copy_file(program, as);
}

bool process_gone(unsigned long id) {
  // A process that cannot be opened is treated as gone.
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return true;
  // A zero timeout only polls: a signalled handle means the process has ended.
  const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

int run_program(const std::filesystem::path& program) {
  // The path is quoted so a folder name with spaces stays one argument.
  std::wstring command_line = L"\"" + program.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  // FALSE means no handles are inherited; a null environment gives the child this process's
  // current block.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &created)) {
    return -1;
  }
  ::CloseHandle(created.hThread);
  ::WaitForSingleObject(created.hProcess, 60000);
  DWORD code = 0;
  ::GetExitCodeProcess(created.hProcess, &code);
  ::CloseHandle(created.hProcess);
  return static_cast<int>(code);
}

void kill_process(unsigned long id) {
  // Terminates with exit code 9 and then waits up to ten seconds for the process to end; an id
  // that cannot be opened is left alone.
  const HANDLE process =
      ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return;
  ::TerminateProcess(process, 9);
  ::WaitForSingleObject(process, 10000);
  ::CloseHandle(process);
}

}  // namespace keelory_ai_desktop_lib::test
