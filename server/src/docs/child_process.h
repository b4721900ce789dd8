#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace keelory::server::docs {

// A child process started without a shell, its standard output read through a
// pipe, standard input and error on /dev/null. It leads its own process group,
// so that stopping it also stops whatever it started. Destroying a running
// child kills the group and reaps it: no process outlives its owner.
class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // argv[0] is looked up on PATH when it holds no "/". `extra_env` entries
  // ("NAME=value") are added to the current environment. Returns nothing when
  // the program cannot be started.
  static std::optional<ChildProcess> start(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& extra_env = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Reads what is available on standard output, waiting until `deadline` for
  // something to arrive. Returns false at end of output or at the deadline
  // (then timed_out() tells which).
  bool read_some(std::string& into, Clock::time_point deadline);
  bool timed_out() const { return timed_out_; }

  // Kills the whole process group.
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
                                            const std::vector<std::string>& extra_env = {});

 private:
  ChildProcess(int pid, int out_fd) : pid_(pid), out_fd_(out_fd) {}

  int pid_ = -1;
  int out_fd_ = -1;
  bool timed_out_ = false;
};

// True when an executable of this name is found on PATH.
bool program_on_path(const std::string& name);

}  // namespace keelory::server::docs
