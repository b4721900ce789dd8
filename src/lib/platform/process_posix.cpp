#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "process.h"

extern char** environ;

namespace keelory_ai_desktop_lib::platform {

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : id_(other.id_), handle_(other.handle_), owned_(other.owned_) {
  other.owned_ = false;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    id_ = other.id_;
    handle_ = other.handle_;
    owned_ = other.owned_;
    other.owned_ = false;
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() noexcept {
  if (!owned_) return;
  owned_ = false;
  // A POSIX process id is not a handle that needs closing; reap the child if it
  // has already ended so it does not linger as a zombie. Never waits.
  ::waitpid(static_cast<pid_t>(id_), nullptr, WNOHANG);
}

namespace {

// Reaps the child once it has ended; false when it still runs. A child that is
// gone already (reaped elsewhere) counts as ended.
bool reaped(pid_t pid) {
  for (;;) {
    const pid_t result = ::waitpid(pid, nullptr, WNOHANG);
    if (result == pid) return true;
    if (result == 0) return false;
    if (errno != EINTR) return true;
  }
}

void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void ChildProcess::stop(std::chrono::milliseconds grace) noexcept {
  if (!owned_) return;
  const auto pid = static_cast<pid_t>(id_);
  if (reaped(pid)) return;
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!reaped(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill_and_reap(pid);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ChildProcess::terminate() noexcept {
  if (owned_) kill_and_reap(static_cast<pid_t>(id_));
}

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

// fork and exec rather than posix_spawn, for one step in between: the child
// asks to be sent SIGTERM when the host dies, so a crashed host leaves no
// server behind holding the port (it stops cleanly on SIGTERM). Only
// async-signal-safe calls run in the child; a failure to change folder or to
// run the program comes back through a close-on-exec pipe as its errno.
LaunchOutcome launch_process(const LaunchRequest& request) {
  LaunchOutcome outcome;
  std::vector<char*> envp;
  envp.reserve(request.environment.size() + 1);
  for (const auto& entry : request.environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  std::string program = request.executable.string();
  const std::string folder = request.working_directory.string();
  char* argv[] = {program.data(), nullptr};

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    outcome.error = {std::strerror(errno), errno};
    return outcome;
  }
  Fd report_read(pipe_fds[0]);
  Fd report_write(pipe_fds[1]);
  const pid_t host = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    outcome.error = {std::strerror(errno), errno};
    return outcome;
  }
  if (pid == 0) {
    int error = 0;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != host) ::_exit(1);  // the host is already gone
    if (::chdir(folder.c_str()) == 0) ::execve(program.c_str(), argv, envp.data());
    error = errno;
    while (::write(pipe_fds[1], &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  report_write.reset();
  int child_error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report_read.get(), &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    ::waitpid(pid, nullptr, 0);
    outcome.error = {std::strerror(child_error), child_error};
    return outcome;
  }
  outcome.child.emplace(ChildProcess::adopt(static_cast<unsigned long>(pid)));
  return outcome;
}

std::optional<std::string> child_ending(unsigned long id) {
  siginfo_t info{};
  int result = 0;
  do {
    result = ::waitid(P_PID, static_cast<id_t>(id), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result != 0 && errno == EINTR);
  if (result != 0 || info.si_pid == 0) return std::nullopt;
  if (info.si_code == CLD_EXITED) return "exit status " + std::to_string(info.si_status);
  return "signal " + std::to_string(info.si_status);
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

bool sets_search_path(std::string_view entry) { return entry.starts_with("PATH="); }

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

char search_path_separator() { return ':'; }

std::filesystem::path locate_executable(const std::filesystem::path& folder,
                                        std::string_view name) {
  return folder / name;
}

}  // namespace keelory_ai_desktop_lib::platform
