#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process.h"

extern char** environ;

namespace keelory_ai_desktop_lib::platform {

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : id_(other.id_), owned_(other.owned_) {
  other.owned_ = false;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    id_ = other.id_;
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

void ChildProcess::terminate() noexcept {
  if (owned_) ::kill(static_cast<pid_t>(id_), SIGKILL);
}

namespace {

class SpawnFileActions {
 public:
  SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

}  // namespace

LaunchOutcome launch_process(const LaunchRequest& request) {
  LaunchOutcome outcome;
  SpawnFileActions actions;
  const int chdir_error =
      posix_spawn_file_actions_addchdir_np(actions.get(), request.working_directory.c_str());
  if (chdir_error != 0) {
    outcome.error = {std::strerror(chdir_error), chdir_error};
    return outcome;
  }

  std::vector<char*> envp;
  envp.reserve(request.environment.size() + 1);
  for (const auto& entry : request.environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  std::string program = request.executable.string();
  char* argv[] = {program.data(), nullptr};

  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv, envp.data());
  if (error != 0) {
    outcome.error = {std::strerror(error), error};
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

char search_path_separator() { return ':'; }

}  // namespace keelory_ai_desktop_lib::platform
