#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_server.h"
#include "commands.h"
#include "context.h"
#include "result.h"
#include "window.h"

namespace keelory_shell {

// The application as a backend sees it: where asset requests, page calls and
// window events go. All are called on the main thread.
class BackendClient {
 public:
  virtual ~BackendClient() = default;
  virtual keelory_ai_desktop_lib::AssetResponse serve_asset(std::string_view path) = 0;
  // Runs a command the page called; the value or error goes back to the page.
  virtual keelory_ai_desktop_lib::Result<std::string> invoke(std::string_view window_label,
                                                             std::string_view page_url,
                                                             const Invocation& invocation) = 0;
  virtual void window_event(const WindowEvent& event) = 0;
  // Another start of the application asked this copy to show itself; its
  // window has been brought to the front.
  virtual void reopened() = 0;
};

// Whether this process is the application's one running copy.
enum class InstanceClaim {
  primary,      // it is; later starts come to it
  handed_over,  // another copy runs and was asked to show its window: end this one
  unanswered,   // another copy holds the claim but did not answer: end this one
  unchecked,    // no way to tell (no session bus): run, as one copy among maybe several
};

struct InstanceOutcome {
  InstanceClaim claim;
  std::string detail;  // why, for unanswered and unchecked
};

// The platform's windows, webview and event loop. One implementation per
// platform, chosen by the build.
class Backend {
 public:
  virtual ~Backend() = default;

  // Creates a window showing `description.entry_path` under the application
  // origin, with `page_scripts` added to every page before its own scripts.
  // With `hold_page` it shows an empty page of the origin until
  // load_entry_page(), its web process started meanwhile.
  virtual void create_window(const WindowDescription& description,
                             const std::vector<std::string>& page_scripts, bool hold_page) = 0;

  // Loads the entry page of the window `label` created with its page held;
  // does nothing for a window that is gone or has loaded it already.
  virtual void load_entry_page(const std::string& label) = 0;

  // Runs `task` on the main thread from the event loop, `delay` from now (on
  // the loop's next turn for no delay). Tasks still pending when the backend
  // goes are dropped unrun.
  virtual void schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;

  // Claims the application's identifier for this process, before any window
  // exists. Called at most once.
  virtual InstanceOutcome claim_instance() = 0;

  // Runs the event loop until the last window is gone.
  virtual void run_loop() = 0;

  // Labels of the webview windows that exist now.
  virtual std::vector<std::string> window_labels() const = 0;
};

// The origin under which the embedded UI is served.
inline constexpr std::string_view kAppScheme = "keelory";
inline constexpr std::string_view kAppOrigin = "keelory://localhost";

// Starts the platform's window system; fails when it cannot (no display).
keelory_ai_desktop_lib::Result<std::unique_ptr<Backend>> make_backend(BackendClient& client,
                                                                      const Identity& identity);

}  // namespace keelory_shell
