/*
 * Starts programs with posix_spawnp, with standard output on a pipe and standard input and error
 * on /dev/null, optionally in a process group of their own. ChildProcess owns the pid and the
 * pipe's read end. read_some polls that end until a deadline, wait reaps the child, and the
 * destructor closes the pipe and then kills and reaps any child not yet waited for. capture chains
 * start, repeated read_some and wait. program_on_path searches PATH for an executable.
 */
#include "docs/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>

extern char** environ;

namespace keelory::server::docs {
namespace {

// Destroys the file actions on every return path of start.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Destroys the spawn attributes on every return path of start.
class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attr_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Keeps each current variable unless an extra entry sets the same name, then appends the extras.
// For example, PATH=/bin with extra PATH=/opt leaves only PATH=/opt.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& x : extra) {
      if (x.substr(0, x.find('=')) == name) overridden = true;
    }
    if (!overridden) env.emplace_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers point into `strings`, which must stay alive and unchanged until the spawn. The
// trailing null ends the list as exec-style calls need.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& extra_env,
                                                ProcessGroup group) {
  if (argv.empty()) return std::nullopt;
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child; only the dup2 copy on its standard output
  // survives there.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  UniqueFd read_end(fds[0]);
  // The parent's write end closes when start returns, so the reader sees end of file once the
  // child's side is closed.
  UniqueFd write_end(fds[1]);

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  SpawnAttributes attributes;
  const bool leads_group = group == ProcessGroup::own;
  if (leads_group) {
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's pid the group id, which kill_group relies on when it signals
    // -pid_.
    posix_spawnattr_setpgroup(attributes.get(), 0);
  }

  // The copy gives pointers() the mutable char buffers that posix_spawnp takes.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = merged_environment(extra_env);
  std::vector<char*> arg_ptrs = pointers(args);
  std::vector<char*> env_ptrs = pointers(env);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, arg_ptrs[0], actions.get(), attributes.get(), arg_ptrs.data(),
                        env_ptrs.data());
  if (rc != 0) return std::nullopt;
  return ChildProcess(pid, std::move(read_end), leads_group);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_fd_(std::move(other.out_fd_)),
      leads_group_(other.leads_group_) {}

ChildProcess::~ChildProcess() {
  out_fd_.reset();
  // pid_ is -1 after wait or a move, so a reaped or moved-from child is neither killed nor waited
  // for again.
  if (pid_ > 0) {
    kill_group();
    int status = 0;
    // Retrying on EINTR makes sure the killed child is reaped and leaves no zombie.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

ChildProcess::Read ChildProcess::read_some(std::string& into, Clock::time_point deadline) {
  if (!out_fd_) return Read::end;
  for (;;) {
    // Remaining time is rounded down to milliseconds, so less than one millisecond left counts as
    // the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Read::deadline;
    pollfd pfd{out_fd_.get(), POLLIN, 0};
    // Each poll waits at most one second; on timeout the loop recomputes the time left and tries
    // again.
    int ready = poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    char buffer[65536];
    // One read per call, so callers loop until end or deadline.
    ssize_t n = read(out_fd_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file or a read error closes the pipe, so later calls return end at once.
    if (n <= 0) {
      out_fd_.reset();
      return Read::end;
    }
    into.append(buffer, static_cast<size_t>(n));
    return Read::data;
  }
}

void ChildProcess::kill_group() noexcept {
  if (pid_ > 0) {
    // The group keeps the child's id while any member lives, so this also
    // reaches what the child started after the child itself has ended.
    if (leads_group_) ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }
}

ChildProcess::Exit ChildProcess::wait() {
  Exit exit;
  // The default Exit, with exited_normally false and code -1, is a failure for a child already
  // reaped or never started.
  if (pid_ <= 0) return exit;
  int status = 0;
  pid_t rc;
  while ((rc = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  // Cleared even when waitpid failed, so the destructor does not act on this pid again.
  pid_ = -1;
  if (rc < 0) return exit;
  if (WIFEXITED(status)) {
    exit.exited_normally = true;
    exit.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
  }
  return exit;
}

std::optional<std::string> ChildProcess::capture(const std::vector<std::string>& argv,
                                                 std::chrono::milliseconds limit,
                                                 const std::vector<std::string>& extra_env,
                                                 ProcessGroup group) {
  auto child = start(argv, extra_env, group);
  if (!child) return std::nullopt;
  auto deadline = Clock::now() + limit;
  std::string out;
  Read read;
  while ((read = child->read_some(out, deadline)) == Read::data) {
  }
  if (read == Read::deadline) return std::nullopt;  // the destructor kills and reaps it
  Exit exit = child->wait();
  // A nonzero exit code or death by signal discards whatever output was read.
  if (!exit.exited_normally || exit.code != 0) return std::nullopt;
  return out;
}

bool program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // Empty PATH entries are skipped rather than read as the current directory.
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      if (access(candidate.c_str(), X_OK) == 0) return true;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace keelory::server::docs
