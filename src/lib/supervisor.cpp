/*
 * Launches the bundled API server, waits until it listens, reports the result and stops it again.
 * launch_api_server finds the executable under the resource folder, gives it the host's
 * environment with a PATH that puts its own folders first, and stores the child in the app's
 * api_process. A ReadinessWait works in rounds until its deadline: it tries the port file's port,
 * then a fixed run of fallback ports, then asks whether the child has ended. run_to_end drives
 * these rounds on the calling thread, while run.cpp schedules them on the event loop.
 * report_server_wait logs the outcome and keeps the UI away from a port held by a program the host
 * did not start.
 */
#include "supervisor.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "log.h"
#include "platform/listeners.h"
#include "platform/loopback.h"
#include "platform/process.h"
#include "port_file.h"
#include "utf8.h"

namespace keelory_ai_desktop_lib {

namespace {

constexpr std::string_view kServerFolderName = "keelory-api";
constexpr std::string_view kServerExecutableName = "keelory-api";
constexpr std::string_view kSupportFolderName = "_internal";

std::string host_search_path() {
  std::optional<std::string> value = platform::environment_variable("PATH");
  // A PATH that is unset or not valid UTF-8 becomes empty, so the server gets only its own
  // folders.
  if (!value || !utf8::is_valid(*value)) return {};
  return std::move(*value);
}

std::vector<std::string> server_environment(const std::string& search_path) {
  std::vector<std::string> environment = platform::current_environment();
  // Every PATH entry (in any case, on Windows) is removed first, so the child sees exactly one:
  // the one built here.
  std::erase_if(environment, platform::sets_search_path);
  environment.push_back("PATH=" + search_path);
  return environment;
}

std::optional<std::uint16_t> port_from_file(const WaitOptions& options) {
  // port_file_location is callable. When it is unset, or gives no location, the wait relies on the
  // fallback ports alone.
  if (!options.port_file_location) return std::nullopt;
  const auto location = options.port_file_location();
  if (!location) return std::nullopt;
  return read_port_file(*location);
}

// After a wait that did not end with the host's own server ready: whatever
// else answers on the UI's port is not let near the UI.
// True when it found such a program.
bool refuse_stand_in(AppHandle& app, const WaitOptions& options, unsigned long server_id) {
  const std::uint16_t port = options.ui_port;
  // Nothing is refused when nothing answers on the port, or when the answer comes from the host's
  // own server.
  if (!platform::can_connect_loopback(port) || platform::process_listens_on(server_id, port)) {
    return false;
  }
  std::string holder = "a program";
  // The holder is named by pid, plus its quoted name when it has one, when loopback_listener can
  // tell; otherwise the message says it belongs to another user.
  if (const auto listener = platform::loopback_listener(port)) {
    holder += " (pid " + std::to_string(listener->id) +
              (listener->name.empty() ? "" : ", " + quoted_text(listener->name)) + ")";
  } else {
    holder += " of another user";
  }
  log_line(LogStream::standard_error,
           "Port " + std::to_string(port) + " is held by " + holder +
               " that this copy did not start; the window will not use it. End that program and "
               "start the application again");
  app.keep_ui_from_local_api();
  return true;
}

// The blocking form of a readiness wait: rounds until it ends, a pause apart.
ServerWait run_to_end(ReadinessWait& wait) {
  for (;;) {
    if (std::optional<ServerWait> outcome = wait.round()) return std::move(*outcome);
    // The sleep follows a round without an outcome, so the first round runs at once. The loop
    // always ends, because round() returns timed_out once the deadline has passed.
    std::this_thread::sleep_for(wait.options().pause);
  }
}

}  // namespace

std::filesystem::path api_server_folder(const std::filesystem::path& resource_dir) {
  return resource_dir / kServerFolderName;
}

std::filesystem::path api_server_executable(const std::filesystem::path& resource_dir) {
  return platform::locate_executable(api_server_folder(resource_dir), kServerExecutableName);
}

std::string api_server_search_path(const std::filesystem::path& server_folder,
                                   std::string_view host_path) {
  const char separator = platform::search_path_separator();
  // For example, a server folder /opt/k/keelory-api and a host PATH /usr/bin give
  // "/opt/k/keelory-api:/opt/k/keelory-api/_internal:/usr/bin" (with ';' on Windows); an empty
  // host PATH leaves a trailing separator.
  std::string path = utf8::path_text(server_folder);
  path += separator;
  path += utf8::path_text(server_folder / kSupportFolderName);
  path += separator;
  path += host_path;
  return path;
}

void start_api_server(AppHandle& app) { start_api_server(app, WaitOptions{}); }

void start_api_server(AppHandle& app, const WaitOptions& options) {
  const std::optional<unsigned long> server_id = launch_api_server(app);
  if (!server_id) return;
  // Blocking form: the calling thread waits until the wait ends, unlike run.cpp's scheduled
  // rounds.
  report_server_wait(app, options, *server_id, wait_for_server(options, *server_id));
}

std::optional<unsigned long> launch_api_server(AppHandle& app) {
  const Result<std::filesystem::path> resource_dir = app.resource_dir();
  if (!resource_dir.ok()) {
    // Each failure in this function is logged and returns none, which callers take to mean there
    // is nothing to wait for.
    log_line(LogStream::standard_error, "Could not resolve resource dir: " + resource_dir.error());
    return std::nullopt;
  }
  const std::filesystem::path folder = api_server_folder(resource_dir.value());
  const std::filesystem::path executable = api_server_executable(resource_dir.value());

  // Existence only: whether the entry is a runnable file is the launch's business.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(executable, error);
  if (error || !std::filesystem::exists(status)) {
    log_line(LogStream::standard_error,
             "API executable not found at " + quoted_text(utf8::path_text(executable)));
    return std::nullopt;
  }

  platform::LaunchRequest request{
      .executable = executable,
      .working_directory = folder,
      .environment = server_environment(api_server_search_path(folder, host_search_path())),
  };
  platform::LaunchOutcome launched = platform::launch_process(request);
  if (!launched.child) {
    log_line(LogStream::standard_error, "Failed to start API: " + launched.error.message +
                                            " (os error " + std::to_string(launched.error.code) +
                                            ")");
    return std::nullopt;
  }
  const unsigned long server_id = launched.child->id();
  log_line(LogStream::standard_output,
           "API server started (pid " + std::to_string(server_id) + ")");
  // The app now owns the child, and stop_api_server later takes it from there; the id is returned
  // for the readiness checks.
  app.api_process().store(std::move(*launched.child));
  return server_id;
}

void report_server_wait(AppHandle& app, const WaitOptions& options, unsigned long server_id,
                        const ServerWait& wait) {
  if (wait.outcome == ServerWait::Outcome::server_ended) {
    log_line(LogStream::standard_error,
             "API server ended before it was ready (" + wait.ending + ")");
  }
  // A server of its own that listens elsewhere (KEELORY_PORT set by hand) is
  // the developer's choice; only when it has none ready does the host look
  // for a stranger in its place.
  const bool ready = wait.outcome == ServerWait::Outcome::ready;
  // refuse_stand_in runs only when the host's own server is not ready. "API ready" is logged on
  // ready, or after a timeout when no stranger was refused, then with kTimeoutPort as the port; a
  // server that ended is never logged as ready.
  const bool refused = !ready && refuse_stand_in(app, options, server_id);
  if (ready || (wait.outcome == ServerWait::Outcome::timed_out && !refused)) {
    log_line(LogStream::standard_output, "API ready on port " + std::to_string(wait.port));
  }
}

std::uint16_t wait_for_api(std::uint32_t time_limit_seconds) {
  WaitOptions options;
  options.time_limit = std::chrono::seconds(time_limit_seconds);
  return wait_for_api(options);
}

std::uint16_t wait_for_api(const WaitOptions& options) {
  // No process is watched: the end check never reports an end, so only an accepting port or the
  // deadline ends this wait.
  ReadinessWait wait(options, platform::can_connect_loopback,
                     [] { return std::optional<std::string>(); });
  return run_to_end(wait).port;
}

ServerWait wait_for_server(const WaitOptions& options, unsigned long server_id) {
  ReadinessWait wait = ReadinessWait::for_server(options, server_id);
  return run_to_end(wait);
}

// The deadline is fixed here, so time_limit counts from when the wait is made, not from its first
// round.
ReadinessWait::ReadinessWait(WaitOptions options, Accepts accepts, Ended ended)
    : options_(std::move(options)),
      accepts_(std::move(accepts)),
      ended_(std::move(ended)),
      deadline_(std::chrono::steady_clock::now() + options_.time_limit) {}

ReadinessWait ReadinessWait::for_server(const WaitOptions& options, unsigned long server_id) {
  return ReadinessWait(
      options,
      [server_id](std::uint16_t port) {
        // A port counts only when it accepts and the awaited process itself listens on it, so a
        // stranger on that port does not make the server ready.
        return platform::can_connect_loopback(port) &&
               platform::process_listens_on(server_id, port);
      },
      [server_id] { return platform::child_ending(server_id); });
}

// A round: the port file's port, then the fallback ports, then whether the
// awaited process has ended.
std::optional<ServerWait> ReadinessWait::round() {
  // The deadline is checked only here, so a round that has begun completes.
  if (std::chrono::steady_clock::now() >= deadline_) {
    log_line(LogStream::standard_error, "API did not become ready within " +
                                            std::to_string(options_.time_limit.count()) +
                                            "s \u2014 continuing anyway");
    // A timed-out wait carries kTimeoutPort, not a port that was found.
    return ServerWait{
        .outcome = ServerWait::Outcome::timed_out, .port = kTimeoutPort, .ending = {}};
  }
  // The file is read again each round, so a port file written after the wait began is picked up.
  if (const auto port = port_from_file(options_); port && accepts_(*port)) {
    return ServerWait{.outcome = ServerWait::Outcome::ready, .port = *port, .ending = {}};
  }
  for (std::uint16_t i = 0; i < kFallbackPortCount; ++i) {
    // The fallback ports are first_fallback_port and the kFallbackPortCount - 1 after it; a first
    // port of 8000 with a count of 3 tries 8000, 8001 and 8002.
    const auto port = static_cast<std::uint16_t>(options_.first_fallback_port + i);
    if (accepts_(port)) {
      return ServerWait{.outcome = ServerWait::Outcome::ready, .port = port, .ending = {}};
    }
  }
  // This is checked only after no port answered. Any ending text makes the outcome server_ended,
  // with kTimeoutPort as the port.
  if (std::optional<std::string> ending = ended_()) {
    return ServerWait{.outcome = ServerWait::Outcome::server_ended,
                      .port = kTimeoutPort,
                      .ending = std::move(*ending)};
  }
  return std::nullopt;
}

// kStopGrace is the default time the server is given to end before it is forced.
void stop_api_server(AppHandle& app) { stop_api_server(app, kStopGrace); }

void stop_api_server(AppHandle& app, std::chrono::milliseconds grace) {
  app.api_process().take([grace](platform::ChildProcess& child) {
    log_line(LogStream::standard_output, "Shutting down API server\u2026");
    child.stop(grace);
  });
}

}  // namespace keelory_ai_desktop_lib
