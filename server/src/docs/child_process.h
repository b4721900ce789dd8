#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/unique_fd.h"

namespace keelory::server::docs {

// Whether a child leads a process group of its own (what it starts goes with
// it when it is stopped) or stays in its parent's group (so that stopping the
// parent's group reaches it too: what the extraction worker starts).
enum class ProcessGroup { own, parents };

// A child process started without a shell, its standard output read through a
// pipe, standard input and error on /dev/null. Destroying a running child kills
// it (its group, when it leads one) and reaps it: no process outlives its owner.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // argv[0] is looked up on PATH when it holds no "/". `extra_env` entries
  // ("NAME=value") are added to the current environment. Returns nothing when
  // the program cannot be started.
  static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& extra_env = {},
                                           ProcessGroup group = ProcessGroup::own);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Reads what is available on standard output into `into`, waiting until
  // `deadline` for something to arrive.
  enum class Read { data, end, deadline };
  Read read_some(std::string& into, Clock::time_point deadline);

  // Kills the child and, when it leads one, its whole process group (also
  // after the child itself has ended: programs it started may still run).
  void kill_group() noexcept;

  struct Exit {
    bool exited_normally = false;
    int code = -1;   // exit code when it exited normally
    int signal = 0;  // the signal that ended it otherwise
  };
  // Waits for the child to end and reaps it.
  Exit wait();

  // Runs a program to completion and returns its standard output, or nothing
  // when it cannot be started, fails, or is still running at the deadline.
  static std::optional<std::string> capture(const std::vector<std::string>& argv,
                                            std::chrono::milliseconds limit,
                                            const std::vector<std::string>& extra_env = {},
                                            ProcessGroup group = ProcessGroup::own);

 private:
  ChildProcess(int pid, UniqueFd out_fd, bool leads_group)
      : pid_(pid), out_fd_(std::move(out_fd)), leads_group_(leads_group) {}

  int pid_ = -1;
  UniqueFd out_fd_;
  bool leads_group_ = true;
};

// True when an executable of this name is found on PATH.
bool program_on_path(const std::string& name);

}  // namespace keelory::server::docs
