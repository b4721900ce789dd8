#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_handle.h"
#include "assets/asset_server.h"
#include "backend.h"
#include "command_gate.h"
#include "commands.h"
#include "context.h"
#include "result.h"
#include "state_registry.h"
#include "window.h"

namespace keelory_shell {

class App;

using SetupHook = std::function<void(App& app)>;
using WindowEventHook = std::function<void(App& app, const WindowEvent& event)>;
using ReopenHook = std::function<void(App& app)>;

// The permission sets of the shell's built-in command groups.
std::vector<PermissionSet> builtin_permission_sets();
std::vector<Command> builtin_commands();

// The running application: its state registry, windows, resource folder, and
// the gate in front of every host command the page calls.
class App final : public keelory_ai_desktop_lib::AppHandle, private BackendClient {
 public:
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App() override;

  // Makes this process the application's one running copy, or hands the start
  // over to the copy that runs already (see InstanceClaim). Before run().
  InstanceOutcome claim_instance();

  // Runs the start-up hook, creates the windows of the context, then runs the
  // event loop until the last window has closed. The hook comes first so that
  // slow work it begins (a server starting) overlaps with making the windows.
  void run();

  // Loads the entry pages held back (WindowDescription::hold_page_until_released);
  // windows made after this show theirs at once.
  void release_held_pages();

  // Runs `task` on the main thread from the event loop, `delay` from now.
  void schedule(std::chrono::milliseconds delay, std::function<void()> task);

  const Identity& identity() const { return context_.identity; }
  const StateRegistry& state() const { return state_; }
  // Labels of the application's webview windows that exist now.
  std::vector<std::string> webview_windows() const;

  keelory_ai_desktop_lib::Result<std::filesystem::path> resource_dir() const override;
  keelory_ai_desktop_lib::ApiProcess& api_process() override;
  void keep_ui_from_local_api() override;

 private:
  friend class Builder;
  App(Context context, StateRegistry state, std::vector<Plugin> plugins, SetupHook setup,
      WindowEventHook on_window_event, ReopenHook on_reopen);

  keelory_ai_desktop_lib::AssetResponse serve_asset(std::string_view path) override;
  keelory_ai_desktop_lib::Result<std::string> invoke(std::string_view window_label,
                                                     std::string_view page_url,
                                                     const Invocation& invocation) override;
  void window_event(const WindowEvent& event) override;
  void reopened() override;

  Context context_;
  StateRegistry state_;
  std::vector<Command> commands_;
  std::vector<std::string> page_scripts_;  // plugins' scripts, in registration order
  CommandGate gate_;
  SetupHook setup_;
  WindowEventHook on_window_event_;
  ReopenHook on_reopen_;
  keelory_ai_desktop_lib::AssetServer assets_;
  std::unique_ptr<Backend> backend_;
  bool pages_released_ = false;
};

// Assembles an application: plugins, managed state, hooks, then the context.
class Builder {
 public:
  static Builder default_builder() { return Builder(); }

  Builder& plugin(Plugin plugin);
  template <class T>
  Builder& manage() {
    state_.manage<T>();
    return *this;
  }
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHook hook);
  // Called after a later start of the application brought this copy's window
  // to the front.
  Builder& on_reopen(ReopenHook hook);

  // Starts the window system and returns the application, or why the shell
  // cannot start (for example, no display).
  keelory_ai_desktop_lib::Result<std::unique_ptr<App>> build(Context context);

 private:
  Builder() = default;

  StateRegistry state_;
  std::vector<Plugin> plugins_;
  SetupHook setup_;
  WindowEventHook on_window_event_;
  ReopenHook on_reopen_;
};

}  // namespace keelory_shell
