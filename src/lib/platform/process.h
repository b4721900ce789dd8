#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keelory_ai_desktop_lib::platform {

// Owns the operating-system handles of a launched child process. Letting go of
// it closes those handles but never ends the process; only stop() and
// terminate() do.
class ChildProcess {
 public:
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Takes ownership of the launched process with this id and, on Windows, its
  // process handle.
  static ChildProcess adopt(unsigned long id, void* handle = nullptr) {
    return ChildProcess(id, handle);
  }

  unsigned long id() const { return id_; }

  // Ends the process and waits until it has ended (and, on POSIX, reaps it).
  // On POSIX it is asked first (SIGTERM), so it can finish what it writes, and
  // killed (SIGKILL) when it has not ended after `grace`; on Windows it is
  // terminated with exit code 1 at once and waited for up to `grace`. A
  // process that has already ended counts as success; failures are ignored.
  void stop(std::chrono::milliseconds grace) noexcept;

  // Ends the process at once (SIGKILL, or TerminateProcess with exit code 1)
  // and waits until it has ended.
  void terminate() noexcept;

 private:
  ChildProcess(unsigned long id, void* handle) : id_(id), handle_(handle), owned_(true) {}
  void release() noexcept;

  unsigned long id_ = 0;
  void* handle_ = nullptr;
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
// ends when the host ends, however the host ends: on Linux it is sent SIGTERM,
// on Windows it belongs to a job object that ends with the host. On Windows it
// gets no console window of its own. `child` is set on
// success, `error` describes a failure otherwise.
struct LaunchOutcome {
  std::optional<ChildProcess> child;
  LaunchError error;
};
LaunchOutcome launch_process(const LaunchRequest& request);

// When the child process `id` of this process has ended: how ("exit status 1",
// "signal 9"). It stays unreaped, so its id cannot be reused meanwhile.
std::optional<std::string> child_ending(unsigned long id);

// The host's environment as "NAME=value" entries, UTF-8.
std::vector<std::string> current_environment();

// Whether an environment entry sets the search path ("PATH=", on Windows in
// any case).
bool sets_search_path(std::string_view entry);

// The value of an environment variable as UTF-8; none when it is unset or its
// value is not valid Unicode.
std::optional<std::string> environment_variable(const char* name);

// Separator of the entries of a search path (PATH).
char search_path_separator();

// The executable `name` in `folder` ("keelory-api", or "keelory-api.exe" on
// Windows); on Windows, when it is not there, the first one on PATH.
std::filesystem::path locate_executable(const std::filesystem::path& folder, std::string_view name);

}  // namespace keelory_ai_desktop_lib::platform
