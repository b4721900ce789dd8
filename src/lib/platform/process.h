#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace keelory_ai_desktop_lib::platform {

// Owns the operating-system handles of a launched child process. Letting go of
// it closes those handles but never ends the process; only terminate() does.
class ChildProcess {
 public:
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Takes ownership of the launched process with this id.
  static ChildProcess adopt(unsigned long id) { return ChildProcess(id); }

  unsigned long id() const { return id_; }

  // Ends the process at once, without waiting for it. A process that has
  // already ended counts as success; failures are ignored.
  void terminate() noexcept;

 private:
  explicit ChildProcess(unsigned long id) : id_(id), owned_(true) {}
  void release() noexcept;

  unsigned long id_ = 0;
  bool owned_ = false;
};

struct LaunchRequest {
  std::filesystem::path executable;
  std::filesystem::path working_directory;
  // Complete environment of the child, "NAME=value" entries.
  std::vector<std::string> environment;
};

struct LaunchError {
  std::string message;  // the operating system's error text
  int code = 0;         // its numeric code
};

// Starts the executable with no arguments and the host's standard streams. It
// is sent SIGTERM when the host ends, however the host ends. `child` is set on
// success, `error` describes a failure otherwise.
struct LaunchOutcome {
  std::optional<ChildProcess> child;
  LaunchError error;
};
LaunchOutcome launch_process(const LaunchRequest& request);

// When the child process `id` of this process has ended: how ("exit status 1",
// "signal 9"). It stays unreaped, so its id cannot be reused meanwhile.
std::optional<std::string> child_ending(unsigned long id);

// The host's environment as "NAME=value" entries.
std::vector<std::string> current_environment();

// Separator of the entries of a search path (PATH).
char search_path_separator();

}  // namespace keelory_ai_desktop_lib::platform
