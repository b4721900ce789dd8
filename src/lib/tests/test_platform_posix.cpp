/*
 * POSIX versions of the test helpers, built on BSD sockets, fork and exec, waitpid and the C
 * environment. The processes the tests start are children of this process. So the process checks
 * go through waitpid, and kill with signal 0 is only a second test.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "test_platform.h"
#include "utf8.h"

namespace keelory_ai_desktop_lib::test {

// SOCK_CLOEXEC keeps the socket out of the programs the tests start, so a child never holds a
// test's port open.
Listener::Listener(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  const int fd = static_cast<int>(socket_);
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // ok_ is true only when both bind and listen succeed.
  ok_ = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd, 16) == 0;
}

Listener::~Listener() {
  if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

unsigned long current_process_id() { return static_cast<unsigned long>(::getpid()); }

void set_environment(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path make_temporary_folder(const std::string& stem) {
  std::random_device random;
  for (;;) {
    const auto folder = std::filesystem::temp_directory_path() /
                        utf8::path_from_text(stem + "-" + std::to_string(random()));
    // create_directory returns false when the name already exists, and then a new random suffix is
    // tried; other errors throw.
    if (std::filesystem::create_directory(folder)) return folder;
  }
}

// KEELORY_FAKE_API must be defined as a path when this file is compiled.
std::filesystem::path fake_api_program() { return KEELORY_FAKE_API; }

void install_program(const std::filesystem::path& program, const std::filesystem::path& as) {
  // A symbolic link, so the installed server is the built program itself.
  std::filesystem::create_symlink(program, as);
}

bool process_gone(unsigned long id) {
  const auto pid = static_cast<pid_t>(id);
  // Gone means that waitpid finds no such child (ECHILD: already reaped, or never ours) and that
  // kill with signal 0 finds no process. An unreaped zombie therefore still counts as present.
  return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD && ::kill(pid, 0) != 0;
}

int run_program(const std::filesystem::path& program) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  // The child leaves with _exit(127) if exec fails, so no destructors of the test process run in
  // the copy. The parent then reports 127 as the status.
  if (child == 0) {
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // A child ended by a signal gives -1, the same as a program that could not be run.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// SIGKILL cannot be caught or ignored; the waitpid that follows reaps the child, so process_gone
// can then report it gone.
void kill_process(unsigned long id) {
  const auto pid = static_cast<pid_t>(id);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace keelory_ai_desktop_lib::test
