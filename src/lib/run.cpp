/*
 * Assembles and runs the desktop host. run() opens the log and builds the shell application from
 * the window, permissions and assets given by build_context. It registers hooks: at setup the API
 * server is launched and the main window's page is held until a readiness wait ends, and when the
 * last window is destroyed the server is stopped. It then claims the single-instance slot and runs
 * the event loop only as the primary copy, or when that check could not be made.
 */
#include "run.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>

#include "app.h"
#include "assets/content_policy.h"
#include "identity.h"
#include "log.h"
#include "opener_plugin.h"
#include "platform/console.h"

namespace keelory_ai_desktop_lib {

namespace {

constexpr std::string_view kLogFileName = "keelory-ai-desktop.log";

keelory_shell::WindowDescription main_window() {
  return {
      .label = "main",
      .title = "Keelory AI Desktop",
      .entry_path = "/index.html",
      .width = 1280,
      .height = 820,
      .min_width = 1024,
      .min_height = 700,
      .centered = false,
      .create_at_start = true,
      // Sign-in must never meet a server that is not there yet.
      .hold_page_until_released = true,
  };
}

std::vector<keelory_shell::Capability> permissions() {
  return {{
      .identifier = "default",
      .windows = {"main"},
      .permissions = {"core:path:default", "core:event:default", "core:window:default",
                      "core:webview:default", "core:app:default", "core:image:default",
                      "core:resources:default", "core:menu:default", "core:tray:default",
                      "opener:default"},
  }};
}

keelory_shell::Context build_context(const RunOptions& options) {
  return {
      .identity = {.product_name = std::string(identity::kProductName),
                   .version = std::string(identity::kVersion),
                   .identifier = std::string(identity::kIdentifier),
                   .authors = std::string(identity::kAuthors),
                   .description = std::string(identity::kDescription)},
      .windows = {main_window()},
      .content_policy = build_time_content_policy(),
      .content_policy_without_local_api = build_time_content_policy_without_local_api(),
      .capabilities = permissions(),
      .assets = options.assets,
  };
}

// The readiness wait beside the event loop, one round a pause apart, while the
// window and its web process are made; the page loads once the wait is over.
void await_server(keelory_shell::App& app, std::shared_ptr<ReadinessWait> wait,
                  unsigned long server_id, std::chrono::milliseconds delay) {
  // Each round is scheduled on the app's loop rather than slept in, so the window goes on being
  // made while the server starts. The captured shared_ptr keeps the wait alive from one round to
  // the next.
  app.schedule(delay, [&app, wait, server_id] {
    // The last window closed meanwhile and stopped the server: nothing to report.
    if (app.api_process().empty()) return;
    // A round with an outcome (ready, timed out or server ended) ends the wait: it is reported,
    // held pages are released, and no round follows. A round without one schedules the next after
    // options.pause.
    if (std::optional<ServerWait> outcome = wait->round()) {
      report_server_wait(app, wait->options(), server_id, *outcome);
      app.release_held_pages();
      return;
    }
    await_server(app, wait, server_id, wait->options().pause);
  });
}

// The start-up hook: the server is launched before the window is made.
void start_server(keelory_shell::App& app, const WaitOptions& options) {
  const std::optional<unsigned long> server_id = launch_api_server(app);
  if (!server_id) {
    // Without a server no round would ever release the held page, so it is released here.
    app.release_held_pages();  // nothing to wait for
    return;
  }
  // The first round is scheduled with no delay.
  await_server(app, std::make_shared<ReadinessWait>(ReadinessWait::for_server(options, *server_id)),
               *server_id, std::chrono::milliseconds(0));
}

}  // namespace

int run(const RunOptions& options) {
  // The log file is opened first so the start line, and any build failure, land in it.
  open_log_file(kLogFileName);
  log_file_line(std::string(identity::kProductName) + " " + std::string(identity::kVersion) +
                " started (pid " + std::to_string(::getpid()) + ")");

  // A copy, so the setup hook can capture it by value apart from options.
  const WaitOptions wait = options.wait;
  auto built =
      keelory_shell::Builder::default_builder()
          .plugin(keelory_shell::opener_plugin(/*link_interception=*/true))
          .manage<ApiProcess>()
          .setup([wait](keelory_shell::App& app) { start_server(app, wait); })
          .on_window_event([](keelory_shell::App& app, const keelory_shell::WindowEvent& event) {
            // Only a destroyed event that leaves no webview window stops the server; closing one
            // of several windows does not.
            if (event.kind == keelory_shell::WindowEventKind::destroyed &&
                app.webview_windows().empty()) {
              stop_api_server(app);
            }
          })
          .on_reopen([](keelory_shell::App&) {
            log_line(LogStream::standard_output, "Started again: brought the window to the front");
          })
          .build(build_context(options));
  if (!built.ok()) {
    // A build failure goes straight to standard error and to the log file, and run() returns 1
    // without entering the event loop.
    const std::string fatal = "keelory-ai-desktop: fatal: " + built.error();
    platform::write_console(LogStream::standard_error, fatal + "\n");
    log_file_line(fatal);
    return 1;
  }
  // value() is read only after ok(), because Result's std::get throws on a failure.
  keelory_shell::App& app = *built.value();
  // The claim comes after the build and before the loop. A second copy exits with 0 when the first
  // brought its window forward, exits with 1 when the first did not answer, and goes on when the
  // check itself failed.
  const keelory_shell::InstanceOutcome instance = app.claim_instance();
  switch (instance.claim) {
    case keelory_shell::InstanceClaim::primary:
      break;
    case keelory_shell::InstanceClaim::handed_over:
      log_line(LogStream::standard_output,
               "Already running: brought the running copy's window to the front");
      return 0;
    case keelory_shell::InstanceClaim::unanswered:
      log_line(LogStream::standard_error, "Already running, but the running copy did not answer (" +
                                              instance.detail + "); not starting a second one");
      return 1;
    case keelory_shell::InstanceClaim::unchecked:
      log_line(LogStream::standard_output,
               "Could not check for a running copy (" + instance.detail + "); starting anyway");
      break;
  }
  app.run();
  return 0;
}

}  // namespace keelory_ai_desktop_lib
