#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app_handle.h"
#include "port_file.h"

namespace keelory_ai_desktop_lib {

// How the readiness wait probes for the local API server. The defaults are the
// product's; tests shorten the limit and move the ports out of the way.
struct WaitOptions {
  std::chrono::seconds time_limit{30};
  std::chrono::milliseconds pause{400};
  std::uint16_t first_fallback_port = 8000;  // ten ports, ascending from here
  // The port at which the UI addresses the local API server.
  std::uint16_t ui_port = 8000;
  // Where the port file is, looked up afresh every round.
  std::function<std::optional<std::filesystem::path>()> port_file_location =
      default_port_file_location;
};

inline constexpr std::uint16_t kFallbackPortCount = 10;
// The port the wait reports after its time limit.
inline constexpr std::uint16_t kTimeoutPort = 8000;

// The server's folder and executable under the resource folder.
std::filesystem::path api_server_folder(const std::filesystem::path& resource_dir);
std::filesystem::path api_server_executable(const std::filesystem::path& resource_dir);

// The server's PATH: its folder, its support folder and the host's PATH, joined
// by the platform's separator (ending in one when the host's PATH is empty).
std::string api_server_search_path(const std::filesystem::path& server_folder,
                                   std::string_view host_path);

// Launches the local API server from the resource folder and blocks until it
// accepts connections, ends, or the time limit passes (wait_for_server). Never
// fails: each failure is a log line. When the server is not ready and another
// program answers on the UI's port, the UI is kept from that program.
void start_api_server(AppHandle& app);
void start_api_server(AppHandle& app, const WaitOptions& options);

// start_api_server's first step: launches the server, logs its pid and stores
// its handle; answers its process id, or nothing after logging why there is
// no server. The wait for it is the caller's (ReadinessWait or wait_for_server),
// and its end goes to report_server_wait.
std::optional<unsigned long> launch_api_server(AppHandle& app);

// Waits until something accepts TCP connections on 127.0.0.1 at the port file's
// port or a fallback port, and returns that port; after the time limit, logs
// the time-out and returns 8000.
std::uint16_t wait_for_api(std::uint32_t time_limit_seconds);
std::uint16_t wait_for_api(const WaitOptions& options);

// How the readiness wait for a server the host started ended.
struct ServerWait {
  enum class Outcome { ready, timed_out, server_ended };
  Outcome outcome = Outcome::ready;
  std::uint16_t port = kTimeoutPort;  // where it listens; kTimeoutPort otherwise
  std::string ending;                 // how the server ended ("exit status 1")
};

// The readiness wait for the server the host started, process `server_id`:
// only a port on which that process itself listens counts (a stale server
// from an earlier run, or another user's, answers on the same ports), and the
// wait ends as soon as the process has ended instead of running to the limit.
ServerWait wait_for_server(const WaitOptions& options, unsigned long server_id);

// A readiness wait taken one round at a time, for a host whose event loop runs
// while the server starts: round() probes once and answers how the wait ended,
// or nothing when it goes on, the next round due options().pause later. The
// time limit runs from the making of the wait.
class ReadinessWait {
 public:
  using Accepts = std::function<bool(std::uint16_t port)>;
  using Ended = std::function<std::optional<std::string>()>;

  // `ended` answers how the awaited process ended, once it has.
  ReadinessWait(WaitOptions options, Accepts accepts, Ended ended);
  // The wait of wait_for_server.
  static ReadinessWait for_server(const WaitOptions& options, unsigned long server_id);

  std::optional<ServerWait> round();
  const WaitOptions& options() const { return options_; }

 private:
  WaitOptions options_;
  Accepts accepts_;
  Ended ended_;
  std::chrono::steady_clock::time_point deadline_;
};

// start_api_server's last step: logs how the wait for server `server_id` ended
// and, when no server of its own is ready, keeps the UI from a program that
// answers on the UI's port in its place.
void report_server_wait(AppHandle& app, const WaitOptions& options, unsigned long server_id,
                        const ServerWait& wait);

// How long a stopping server may take to finish its work before it is killed.
inline constexpr std::chrono::milliseconds kStopGrace{5000};

// Takes the server's handle out of the slot and ends the process: on POSIX it
// is asked to stop (SIGTERM) and killed when it has not ended after `grace`;
// on Windows it is terminated at once. Returns once the process has ended (or
// the grace has passed on Windows). Does nothing when the slot is empty.
void stop_api_server(AppHandle& app);
void stop_api_server(AppHandle& app, std::chrono::milliseconds grace);

}  // namespace keelory_ai_desktop_lib
